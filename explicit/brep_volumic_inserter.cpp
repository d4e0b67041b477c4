/*
 * Refines the tetrahedral block meshes of a model along isosurfaces of vertex fields, then
 * rebuilds the model with its blocks split there. Each insertion edits the background model held
 * by Impl and is recorded as a name with its isovalues. build() releases that model, finds the
 * isovalue facets of each block from the records and hands them to the topology rebuilder. The
 * public class forwards through checked(), and built_ closes both operations once the model has
 * been released.
 */
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_inserter.h>
#include <cmath>
#include <explicit/brep_volumic_inserter.h>
#include <explicit/detail/isovalue_block_facets.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/components/block.h>
#include <string>
#include <vector>

namespace quarn
{
    class BRepVolumicInserter::Impl
    {
    public:
        explicit Impl( BRep&& model ) : model_{ std::move( model ) } {}

        void add( std::string_view name, absl::Span< const double > isovalues )
        {
            check_not_built();
            // The whole list is checked before the mesh is touched, so { 0.25, NaN } leaves no cut
            // at 0.25 behind.
            for ( const auto isovalue : isovalues )
            {
                if ( !std::isfinite( isovalue ) )
                {
                    throw KernovaException(
                      "[BRepVolumicInserter::add_scalar_isovalues] Isovalue ",
                      isovalue, " of attribute \"", name,
                      "\" is not finite" );
                }
            }
            {
                internal::BackgroundBRepInserter inserter{ model_ };
                inserter.insert_scalar_function_isovalues( name, isovalues );
            }
            // Recorded only after the insertion has returned, so one that throws leaves nothing
            // for build() to look for. The name and values are copied because the caller's view
            // and span need not outlive the call.
            insertions_.push_back( { std::string{ name },
                                     { isovalues.begin(), isovalues.end() } } );
        }

        BRepRebuildResult build()
        {
            check_not_built();
            if ( insertions_.empty() )
            {
                throw KernovaException( "[BRepVolumicInserter] Insert "
                                        "isovalues before building model." );
            }
            // Once released, the model cannot be given back: every recorded
            // field is checked first.
            for ( const auto& block : model_.blocks() )
            {
                for ( const auto& insertion : insertions_ )
                {
                    (void) block.get_mesh()
                      .vertex_attribute_manager()
                      .find_attribute< double >( insertion.attribute_name );
                }
            }
            Logger::info( "Rebuilding BRep topology after insertion" );
            const auto model = model_.release_brep();
            // Set before the rebuild starts: if the rebuild throws, later calls are refused
            // instead of working on a model that is gone.
            built_ = true;
            BRepTopologyRebuilder rebuilder{ model };
            for ( const auto& block : model.blocks() )
            {
                const auto& mesh =
                  dynamic_cast< const TetrahedralSolid< 3 >& >( block.get_mesh() );
                rebuilder.add_block_facets_to_topology(
                  block, detail::isovalue_block_facets( mesh, insertions_ ) );
            }
            return rebuilder.rebuild();
        }

    private:
        void check_not_built() const
        {
            if ( built_ )
            {
                throw KernovaException(
                  "[BRepVolumicInserter] The model has already been built" );
            }
        }

    private:
        internal::BackgroundBRep model_;
        std::vector< detail::IsovalueInsertion > insertions_;
        bool built_{ false };
    };

    BRepVolumicInserter::BRepVolumicInserter( BRep&& model )
      : impl_{ std::make_unique< Impl >( std::move( model ) ) }
    {
    }

    BRepVolumicInserter::BRepVolumicInserter(
      BRepVolumicInserter&& other ) noexcept = default;

    // Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
    BRepVolumicInserter::~BRepVolumicInserter() = default;

    void BRepVolumicInserter::add_scalar_isovalues(
      std::string_view attribute_name,
      absl::Span< const double > isovalues )
    {
        checked().add( attribute_name, isovalues );
    }

    // Can be const although it changes the state, since the constness of impl_ does not extend to
    // the Impl it points to.
    BRepRebuildResult BRepVolumicInserter::build() const
    {
        return checked().build();
    }

    BRepVolumicInserter::Impl& BRepVolumicInserter::checked() const
    {
        if ( !impl_ )
        {
            throw KernovaException(
              "[BRepVolumicInserter] The inserter has been moved from" );
        }
        return *impl_;
    }
} // namespace quarn

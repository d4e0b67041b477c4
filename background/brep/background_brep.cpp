/*
 * Turns a plain model into a background model and back, and answers which model components a block
 * vertex carries. The constructor checks the blocks, then has a builder replace their meshes.
 * Release follows the reverse path after a check of its own, and clone_brep chains a copy, a
 * clean-up and a release. The vertex queries go through background_solid, which recovers the
 * concrete solid type from the block's generic mesh.
 */
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_checks.h>
#include <background/brep/background_brep_modifier.h>
#include <background/solid/background_solid.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/components/block.h>
#include <string_view>
#include <typeinfo>

namespace
{
    // Name under which the per-tetrahedron flag is looked up; false marks a deactivated
    // tetrahedron. It has to match the name the flag is stored under, otherwise the check below
    // finds nothing and lets the block through.
    constexpr std::string_view BREP_ACTIVE_TETRAHEDRA{ "quarn_active" };

    /// Release renumbers the vertices of a block that still holds
    /// deactivated tetrahedra, which would tie them to wrong unique
    /// vertices.
    void check_blocks_clean( const quarn::BRep& model )
    {
        for ( const auto& block : model.blocks() )
        {
            const auto& mesh = block.get_mesh();
            const auto active = std::dynamic_pointer_cast<
              const quarn::ReadOnlyAttribute< bool > >(
              mesh.polyhedron_attribute_manager().find_attribute_base(
                BREP_ACTIVE_TETRAHEDRA ) );
            // A null pointer means there is no such attribute, or one that does not hold bool
            // values; both count as a block without deactivated tetrahedra.
            if ( !active )
            {
                continue;
            }
            for ( quarn::index_t t = 0; t < mesh.nb_polyhedra(); t++ )
            {
                if ( !active->value( t ) )
                {
                    throw quarn::KernovaException(
                      "[BackgroundBRep::release_brep] ",
                      block.component_id().string(),
                      " holds deactivated tetrahedra: clean the model "
                      "before releasing it" );
                }
            }
        }
    }
} // namespace

namespace quarn
{
    namespace internal
    {
        void check_blocks_convertible( const BRep& model )
        {
            // Both tests run on one block before the next is looked at. With a first block of the
            // wrong mesh type and an empty second one, the type error is the one raised.
            for ( const auto& block : model.blocks() )
            {
                if ( block.get_mesh().nb_polyhedra() == 0 )
                {
                    throw KernovaException(
                      "[BackgroundBRep] At least one Block is not meshed" );
                }
                if ( block.get_mesh().type_name() !=
                     TetrahedralSolid< 3 >::type_name_static() )
                {
                    throw KernovaException( "[BackgroundBRep] At least one "
                                            "Block mesh is not a "
                                            "TetrahedralSolid3D" );
                }
            }
        }

        // Corner, line and surface vertices can be tied to the same unique vertex, so loops over
        // tied vertices filter with this before looking a block up by the component id.
        bool is_block_vertex( const ComponentMeshVertex& vertex )
        {
            return vertex.component_id.type().get() == "Block";
        }

        BackgroundBRep::BackgroundBRep( BRep&& model )
          : BRep( std::move( model ) )
        {
            // The base class has already taken the model over here, so a refusal leaves the
            // caller's object moved from. Run check_blocks_convertible beforehand to keep it.
            check_blocks_convertible( *this );
            BackgroundBRepBuilder builder{ *this };
            builder.convert_blocks_to_background_solid();
        }

        BackgroundBRep::BackgroundBRep( BackgroundBRep&& ) noexcept = default;

        BackgroundBRep& BackgroundBRep::operator=( BackgroundBRep&& ) noexcept =
          default;

        BackgroundBRep::~BackgroundBRep() = default;

        BRep BackgroundBRep::release_brep()
        {
            // Checked first so that a refusal leaves the block meshes unconverted.
            check_blocks_clean( *this );
            BackgroundBRepBuilder builder{ *this };
            builder.convert_blocks_to_tetrahedral_solid();
            return BRep{ std::move( static_cast< BRep& >( *this ) ) };
        }

        BackgroundBRep BackgroundBRep::clone() const
        {
            // The copy passes through the converting constructor and therefore through its checks,
            // so a block without polyhedron raises here too.
            return BackgroundBRep{ BRep::clone() };
        }

        BRep BackgroundBRep::clone_brep() const
        {
            Logger::debug( "\"[BackgroundBRep::clone_brep]\" = "
                           "\"[BackgroundBRep::clone_brep]\"" );
            auto copy = clone();
            {
                // The scope ends the modifier and the builder before the release, which requires
                // that no editor of the model is left. The cleaning is what lets the copy pass the
                // check for deactivated tetrahedra.
                BackgroundBRepBuilder builder{ copy };
                BackgroundBRepModifier modifier{ copy, builder };
                modifier.clean();
            }
            return copy.release_brep();
        }

        const BackgroundSolid& BackgroundBRep::background_solid(
          const Block< 3 >& block ) const
        {
            const auto& mesh = block.get_mesh();
            // The blocks' meshes are background solids themselves: the type
            // test answers without the cross-hierarchy search of the cast.
            if ( typeid( mesh ) == typeid( BackgroundSolid ) )
            {
                return static_cast< const BackgroundSolid& >( mesh );
            }
            // Reached for a class derived from BackgroundSolid, which the exact type test above
            // does not match, or for an unrelated mesh, which raises.
            return dynamic_cast< const BackgroundSolid& >( mesh );
        }

        const std::vector< MeshVertex >& BackgroundBRep::component_vertices(
          const Block< 3 >& block,
          index_t vertex ) const
        {
            return background_solid( block ).component_vertices( vertex );
        }

        bool BackgroundBRep::is_vertex_part_of_component_vertices(
          const Block< 3 >& block,
          index_t vertex,
          const uuid& component ) const
        {
            return background_solid( block )
              .is_vertex_part_of_component_vertices( vertex, component );
        }

        bool BackgroundBRep::is_vertex_part_of_component_vertices(
          index_t unique_vertex,
          const uuid& component ) const
        {
            for ( const auto& copy : component_mesh_vertices( unique_vertex ) )
            {
                // The type test must come first: the id of a surface or line would be looked up as
                // a block otherwise. The first match ends the search, and a unique vertex tied to
                // no block vertex gives false.
                if ( is_block_vertex( copy ) &&
                     is_vertex_part_of_component_vertices(
                       block( copy.component_id.id() ),
                       copy.vertex,
                       component ) )
                {
                    return true;
                }
            }
            return false;
        }
    } // namespace internal
} // namespace quarn

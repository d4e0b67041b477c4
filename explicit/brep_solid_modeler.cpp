/*
 * Checks a tetrahedral solid, takes it over, lets point sets, curves and surfaces be inserted into
 * it, and converts the elements carrying them into a BRep with mappings. The public methods reach
 * the implementation through checked(), which raises once the modeller has been moved from.
 * Insertion, painting and building all work on one background solid, while lists of identifiers
 * say which objects the later steps consider. A surface must be added before a volume is painted
 * with it. Building edits the solid, so a later build starts from what the earlier one left.
 */
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_inserter.h>
#include <background/solid/background_solid_painter.h>
#include <cmath>
#include <conversion/convert_mesh_elements.h>
#include <explicit/brep_modeler_mappings_builder.h>
#include <explicit/brep_solid_modeler.h>
#include <explicit/detail/macro_records.h>
#include <explicit/detail/solid_elements_listing.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/sign.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <utility>
#include <vector>

namespace
{
    /// The inserter's precondition, checked before the solid is taken.
    void check_solid( const quarn::TetrahedralSolid< 3 >& solid )
    {
        // Coordinates are checked before volumes, because the sign computed below means nothing
        // for a NaN or infinite coordinate. Vertices that no tetrahedron uses are checked too.
        for ( quarn::index_t v = 0; v < solid.nb_vertices(); v++ )
        {
            const auto& point = solid.point( v );
            for ( const quarn::local_index_t c : { 0, 1, 2 } )
            {
                if ( !std::isfinite( point.value( c ) ) )
                {
                    throw quarn::KernovaException(
                      "[BRepSolidModeler] Vertex ", v,
                      " has a non-finite coordinate: ", point.string() );
                }
            }
        }
        for ( quarn::index_t t = 0; t < solid.nb_polyhedra(); t++ )
        {
            // Comparing with positive refuses inverted and flat tetrahedra alike. Corners (0,0,0),
            // (1,0,0), (0,1,0), (0,0,1) in that order pass; swapping the middle two reverses the
            // sign and is refused.
            if ( quarn::tetrahedron_volume_sign( solid.tetrahedron( t ) ) !=
                 quarn::SIGN::positive )
            {
                throw quarn::KernovaException( "[BRepSolidModeler] Tetrahedron ",
                                               t,
                                               " has a non-positive volume" );
            }
        }
    }
} // namespace

namespace quarn
{
    class BRepSolidModeler::Impl
    {
    public:
        // Does no checking itself: the solid must already have passed check_solid.
        explicit Impl( TetrahedralSolid< 3 >&& solid )
          : solid_{ std::move( solid ) }
        {
        }

        [[nodiscard]] const internal::BackgroundSolid& solid() const
        {
            return solid_;
        }

        /// One inserter per insertion; the identifier is kept only when the
        /// insertion succeeds.
        template < typename Insert >
        void insert( const Insert& insert,
                     std::vector< uuid >& identifiers,
                     const uuid& id )
        {
            internal::BackgroundSolidInserter inserter{ solid_ };
            insert( inserter );
            // Reached only when the insertion did not throw. After a failure the solid may keep
            // partial edits, but the object is absent from the list handed to the conversion.
            identifiers.push_back( id );
        }

        void add_point_set( const PointSet< 3 >& points )
        {
            insert( [&points]( internal::BackgroundSolidInserter& inserter )
                    { inserter.insert_point_set( points ); },
                    point_sets_, points.id() );
        }

        void add_curve( const EdgedCurve< 3 >& curve )
        {
            insert( [&curve]( internal::BackgroundSolidInserter& inserter )
                    { inserter.insert_curve( curve ); },
                    curves_, curve.id() );
        }

        void add_surface( const TriangulatedSurface< 3 >& surface )
        {
            insert( [&surface]( internal::BackgroundSolidInserter& inserter )
                    { inserter.insert_surface( surface ); },
                    surfaces_, surface.id() );
        }

        void paint_volume( const uuid& volume,
                           absl::Span< const uuid > bounding_surfaces )
        {
            // The whole list is checked before the painter exists, so an unknown surface in last
            // place still leaves the solid unpainted. An empty list passes straight through to the
            // painter.
            for ( const auto& surface : bounding_surfaces )
            {
                if ( !detail::holds_identifier( surfaces_, surface ) )
                {
                    throw KernovaException(
                      "[BRepSolidModeler::paint_volume] Given bounding "
                      "surface (uuid: ",
                      surface.string(), ") has not previously been added" );
                }
            }
            internal::BackgroundSolidPainter painter{ solid_ };
            painter.paint_volume( volume, bounding_surfaces, {} );
            volumes_.push_back( volume );
        }

        // The order matters: tetrahedra go first, then the elements left without any, and only
        // then are the carrying elements listed. Both deletions act on solid_ itself and are not
        // undone afterwards.
        ModelFromMeshes< BRep > build( bool painted_only )
        {
            if ( painted_only )
            {
                detail::delete_unpainted_tetrahedra( solid_, volumes_ );
            }
            detail::delete_unused_solid_elements( solid_ );
            // Listed after the deletions so that the indices fit the solid as it now stands, and
            // therefore the clone taken from it.
            const auto indices = detail::carrying_solid_elements(
              solid_, point_sets_, curves_, surfaces_ );
            // The conversion works on a clone; solid_ stays available for the mappings below and
            // for later insertions and builds.
            const auto copy = solid_.clone_solid();
            auto converted = convert_solid_elements_into_brep(
              *copy, indices.vertices, indices.edges, indices.facets );
            ModelFromMeshes< BRep > result;
            {
                // The builder is given converted.brep, so the mappings are made, and the builder
                // destroyed, before that model is moved into the result.
                BRepModelerMappingsBuilder mappings{ converted.brep,
                                                     point_sets_, curves_,
                                                     surfaces_ };
                result.mappings = mappings.build_mappings_from_background(
                  solid_, indices, converted.vertices,
                  converted.mesh_elements );
            }
            result.model = std::move( converted.brep );
            return result;
        }

    private:
        internal::BackgroundSolid solid_;
        std::vector< uuid > point_sets_;
        std::vector< uuid > curves_;
        std::vector< uuid > surfaces_;
        // Filled only after a painting has returned; a painted-only build uses it to decide which
        // tetrahedra stay.
        std::vector< uuid > volumes_;
    };

    BRepSolidModeler::BRepSolidModeler( TetrahedralSolid< 3 >&& solid )
    {
        // Must precede the move: the rvalue reference alone transfers nothing, so a throw here
        // leaves the caller's solid intact.
        check_solid( solid );
        impl_ = std::make_unique< Impl >( std::move( solid ) );
    }

    // Defaulted here, where Impl is a complete type, as unique_ptr may need to delete it. The
    // source is left with a null impl_, which checked() detects.
    BRepSolidModeler::BRepSolidModeler( BRepSolidModeler&& other ) noexcept =
      default;

    BRepSolidModeler::~BRepSolidModeler() = default;

    void BRepSolidModeler::add_point_set( const PointSet< 3 >& points )
    {
        checked().add_point_set( points );
    }

    void BRepSolidModeler::add_curve( const EdgedCurve< 3 >& curve )
    {
        checked().add_curve( curve );
    }

    void BRepSolidModeler::add_triangulated_surface(
      const TriangulatedSurface< 3 >& surface )
    {
        checked().add_surface( surface );
    }

    void BRepSolidModeler::paint_volume(
      const uuid& volume,
      absl::Span< const uuid > bounding_surfaces )
    {
        checked().paint_volume( volume, bounding_surfaces );
    }

    ModelFromMeshes< BRep > BRepSolidModeler::build()
    {
        return checked().build( false );
    }

    ModelFromMeshes< BRep > BRepSolidModeler::build_painted_volumes()
    {
        return checked().build( true );
    }

    const internal::BackgroundSolid& BRepSolidModeler::background_solid() const
    {
        // The reference points into the Impl on the heap, so it shows later edits and survives a
        // move of the modeller, but not the destruction of its owner.
        return checked().solid();
    }

    BRepSolidModeler::Impl& BRepSolidModeler::checked()
    {
        // as_const selects the const overload; without it this method would call itself endlessly.
        // Casting const away is valid because the Impl was created non-const.
        return const_cast< Impl& >( std::as_const( *this ).checked() );
    }

    const BRepSolidModeler::Impl& BRepSolidModeler::checked() const
    {
        // Null only after a move, since the constructor either fills impl_ or throws.
        if ( !impl_ )
        {
            throw KernovaException(
              "[BRepSolidModeler] The modeller has been moved from" );
        }
        return *impl_;
    }
} // namespace quarn

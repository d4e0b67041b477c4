#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/near_parallel_sheets.h>
#include <kernova/basic/attribute.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/distance.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/spatial/aabb.h>
#include <optional>
#include <vector>

namespace
{
    /// The modeller's tolerance: stored vertices within it of a nearly
    /// parallel triangle of an earlier stored surface are moved onto it.
    constexpr double SHEET_SNAP_DISTANCE{ 1e-6 };
    /// Sine of the angle below which two triangles are nearly parallel.
    constexpr double SHEET_SNAP_PARALLEL_SINE{ 1e-3 };
    /// Smallest height of every triangle around a vertex to move: a move
    /// within the tolerance then neither turns nor flattens them.
    constexpr double SHEET_SNAP_MINIMUM_HEIGHT{ 1e-4 };

    using SheetSnapPlace = std::array< double, 3 >;

    SheetSnapPlace sheet_snap_place( const quarn::Point< 3 >& point )
    {
        return { point.value( 0 ), point.value( 1 ), point.value( 2 ) };
    }

    /// Where the point goes on the triangle: its closest vertex, else its
    /// closest side, else the closest point inside, the first of them
    /// within the snapping distance; empty when none is, or when the point
    /// is there already.
    std::optional< std::pair< double, quarn::Point< 3 > > > sheet_snap_target(
      const quarn::Point< 3 >& point, const quarn::Triangle< 3 >& triangle )
    {
        const auto& corners = triangle.vertices();
        std::optional< std::pair< double, quarn::Point< 3 > > > best;
        const auto consider = [&point, &best]( const quarn::Point< 3 >& target ) {
            const auto distance = quarn::point_point_distance( point, target );
            if ( distance <= SHEET_SNAP_DISTANCE && ( !best || distance < best->first ) )
            {
                best.emplace( distance, target );
            }
        };
        for ( const auto& corner : corners )
        {
            consider( corner.get() );
        }
        if ( !best )
        {
            for ( quarn::local_index_t e = 0; e < 3; e++ )
            {
                consider( quarn::detail::point_segment_closest(
                            point, quarn::Segment< 3 >{ corners[e].get(),
                                                        corners[( e + 1 ) % 3].get() } )
                            .point );
            }
        }
        if ( !best )
        {
            consider( quarn::detail::point_triangle_closest( point, triangle ).point );
        }
        if ( best && best->first == 0 )
        {
            return std::nullopt;
        }
        return best;
    }

    bool sheet_snap_parallel( const quarn::Vector< 3 >& a, const quarn::Vector< 3 >& b )
    {
        return a.cross( b ).length() <= SHEET_SNAP_PARALLEL_SINE;
    }

    /// A surface that the later ones are snapped onto, with its tree.
    struct SheetReference
    {
        const quarn::TriangulatedSurface< 3 >* surface;
        quarn::AABBTree< 3 > tree;
    };
} // namespace

namespace quarn::detail
{
    void snap_near_parallel_sheets( BRepExplicitModeler::Impl& modeler )
    {
        const auto& surfaces = modeler.surfaces;
        if ( surfaces.size() < 2 )
        {
            return;
        }
        absl::flat_hash_set< SheetSnapPlace > contacts;
        for ( const auto& curve : modeler.curves )
        {
            for ( quarn::index_t v = 0; v < curve->nb_vertices(); v++ )
            {
                contacts.insert( sheet_snap_place( curve->point( v ) ) );
            }
        }
        for ( const auto& point_set : modeler.point_sets )
        {
            for ( quarn::index_t v = 0; v < point_set->nb_vertices(); v++ )
            {
                contacts.insert( sheet_snap_place( point_set->point( v ) ) );
            }
        }
        std::vector< SheetReference > references;
        references.push_back(
          { surfaces.front().get(), quarn::create_aabb_tree( *surfaces.front() ) } );
        for ( std::size_t s = 1; s < surfaces.size(); s++ )
        {
            auto& surface = *surfaces[s];
            // The normal of every triangle around each vertex; none when a
            // triangle around it is too thin to move.
            std::vector< std::optional< std::vector< quarn::Vector< 3 > > > > normals(
              surface.nb_vertices(), std::vector< quarn::Vector< 3 > >{} );
            for ( quarn::index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                const auto triangle = surface.triangle( t );
                const auto normal = triangle.normal();
                for ( const auto vertex : surface.polygon_vertices( t ) )
                {
                    auto& around = normals[vertex];
                    if ( !normal || !( triangle.minimum_height() > SHEET_SNAP_MINIMUM_HEIGHT ) )
                    {
                        around.reset();
                    }
                    else if ( around )
                    {
                        around->push_back( *normal );
                    }
                }
            }
            std::unique_ptr< quarn::TriangulatedSurfaceBuilder< 3 > > builder;
            for ( quarn::index_t v = 0; v < surface.nb_vertices(); v++ )
            {
                if ( !normals[v] || normals[v]->empty() )
                {
                    continue;
                }
                const auto point = surface.point( v );
                if ( contacts.contains( sheet_snap_place( point ) ) )
                {
                    continue;
                }
                quarn::BoundingBox< 3 > box;
                box.add_point( point );
                box.extends( SHEET_SNAP_DISTANCE );
                std::optional< std::pair< double, quarn::Point< 3 > > > best;
                for ( const auto& reference : references )
                {
                    const auto& other = *reference.surface;
                    std::vector< quarn::index_t > met;
                    reference.tree.compute_bbox_element_bbox_intersections(
                      box, [&met]( quarn::index_t triangle ) {
                          met.push_back( triangle );
                          return false;
                      } );
                    std::sort( met.begin(), met.end() );
                    for ( const auto t : met )
                    {
                        const auto triangle = other.triangle( t );
                        const auto normal = triangle.normal();
                        if ( !normal ||
                             !std::all_of( normals[v]->begin(), normals[v]->end(),
                                           [&normal]( const quarn::Vector< 3 >& around ) {
                                               return sheet_snap_parallel( around, *normal );
                                           } ) )
                        {
                            continue;
                        }
                        const auto target = sheet_snap_target( point, triangle );
                        if ( target && ( !best || target->first < best->first ) )
                        {
                            best = target;
                        }
                    }
                }
                if ( !best )
                {
                    continue;
                }
                if ( !builder )
                {
                    builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( surface );
                }
                builder->set_point( v, best->second );
            }
            references.push_back( { &surface, quarn::create_aabb_tree( surface ) } );
        }
    }
} // namespace quarn::detail

#include <absl/container/flat_hash_set.h>
#include <absl/types/span.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <explicit/detail/brep_explicit_modeler_impl.h>
#include <explicit/detail/explicit_model_check.h>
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
    /// Stored vertices within this distance of a nearly parallel triangle
    /// of an earlier stored surface are moved onto it: one and a half times
    /// the modeller's tolerance. Sheets crossing at 1e-7 to 1e-6 rad with
    /// their vertices just beyond the tolerance of each other lie within it
    /// over most of their overlap, a band no vertex bounds, which the
    /// background cannot keep apart; moved, their vertices stay within the
    /// placement distance (twice the tolerance) of the caller's triangles,
    /// with room for a merge within half the tolerance, and the model check
    /// refuses a model whose later merges take them further.
    constexpr double SHEET_SNAP_DISTANCE{ 1.5 * quarn::detail::EXPLICIT_MODEL_CHECK_DISTANCE };
    /// Stored vertices within this distance of a nearly parallel triangle
    /// of a later stored surface are moved onto it: the modeller's
    /// tolerance. Further, their moves and the later sheet's own, onto the
    /// earlier one, leave no room for the merges within the placement
    /// distance.
    constexpr double SHEET_LATER_SNAP_DISTANCE{ quarn::detail::EXPLICIT_MODEL_CHECK_DISTANCE };
    /// Sine of the angle below which two triangles are nearly parallel.
    constexpr double SHEET_SNAP_PARALLEL_SINE{ 1e-3 };
    /// Smallest height of every triangle around a vertex to move: a move
    /// within the tolerance then neither turns nor flattens them.
    constexpr double SHEET_SNAP_MINIMUM_HEIGHT{ 1e-4 };
    /// Sine below which a surface is taken as a possible reference of a
    /// later one, from the triangles as given: moves within the tolerance
    /// turn a triangle at least SHEET_SNAP_MINIMUM_HEIGHT high by less
    /// than 1e-2 rad.
    constexpr double SHEET_REFERENCE_SINE{ 0.05 };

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
      const quarn::Point< 3 >& point, const quarn::Triangle< 3 >& triangle, double reach )
    {
        const auto& corners = triangle.vertices();
        std::optional< std::pair< double, quarn::Point< 3 > > > best;
        const auto consider = [&point, &best, reach]( const quarn::Point< 3 >& target ) {
            const auto distance = quarn::point_point_distance( point, target );
            if ( distance <= reach && ( !best || distance < best->first ) )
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

    /// For each stored surface, the earlier ones holding a triangle within
    /// `margin` of one of its own and nearly parallel to it, in storage
    /// order: one tree over the triangles of every surface but the last,
    /// met by those of every surface but the first.
    std::vector< std::vector< quarn::index_t > > sheet_references(
      const std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >& surfaces,
      double margin )
    {
        std::vector< quarn::index_t > owners;
        std::vector< quarn::BoundingBox< 3 > > boxes;
        std::vector< std::optional< quarn::Vector< 3 > > > normals;
        for ( quarn::index_t s = 0; s < surfaces.size(); s++ )
        {
            const auto& surface = *surfaces[s];
            for ( quarn::index_t t = 0; t < surface.nb_polygons(); t++ )
            {
                const auto triangle = surface.triangle( t );
                owners.push_back( s );
                boxes.push_back( triangle.bounding_box() );
                normals.push_back( triangle.normal() );
            }
        }
        std::vector< std::vector< quarn::index_t > > references( surfaces.size() );
        if ( surfaces.size() < 2 )
        {
            return references;
        }
        const auto nb_earlier = static_cast< std::size_t >(
          std::find( owners.begin(), owners.end(), surfaces.size() - 1 ) - owners.begin() );
        const auto nb_first = static_cast< std::size_t >(
          std::find_if( owners.begin(), owners.end(),
                        []( quarn::index_t owner ) { return owner > 0; } ) -
          owners.begin() );
        if ( nb_earlier == 0 )
        {
            return references;
        }
        const quarn::AABBTree< 3 > tree{ absl::MakeConstSpan( boxes ).first( nb_earlier ) };
        for ( auto element = nb_first; element < boxes.size(); element++ )
        {
            const auto& normal = normals[element];
            if ( !normal )
            {
                continue;
            }
            const auto owner = owners[element];
            auto box = boxes[element];
            box.extends( margin );
            tree.compute_bbox_element_bbox_intersections(
              box, [&]( quarn::index_t other ) {
                  if ( owners[other] < owner && normals[other] &&
                       normal->cross( *normals[other] ).length() <= SHEET_REFERENCE_SINE )
                  {
                      references[owner].push_back( owners[other] );
                  }
                  return false;
              } );
        }
        for ( auto& list : references )
        {
            std::sort( list.begin(), list.end() );
            list.erase( std::unique( list.begin(), list.end() ), list.end() );
        }
        return references;
    }

    /// The surfaces a surface is snapped onto, each with its tree (built
    /// once, when a surface first needs it: the surfaces a pass snaps onto
    /// change only at their own turn, after every surface snapped onto
    /// them).
    class SheetReferenceTrees
    {
    public:
        explicit SheetReferenceTrees(
          const std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >& surfaces )
          : surfaces_( surfaces ), trees_( surfaces.size() )
        {
        }

        /// Calls action( surface, triangle ) for every triangle of the
        /// references whose box meets the box, by surface then triangle.
        template< typename Action >
        void for_each_triangle( absl::Span< const quarn::index_t > references,
                                const quarn::BoundingBox< 3 >& box,
                                const Action& action )
        {
            std::vector< quarn::index_t > met;
            for ( const auto reference : references )
            {
                auto& tree = trees_[reference];
                if ( !tree )
                {
                    tree.emplace( quarn::create_aabb_tree( *surfaces_[reference] ) );
                }
                met.clear();
                tree->compute_bbox_element_bbox_intersections(
                  box, [&met]( quarn::index_t triangle ) {
                      met.push_back( triangle );
                      return false;
                  } );
                std::sort( met.begin(), met.end() );
                for ( const auto triangle : met )
                {
                    action( *surfaces_[reference], triangle );
                }
            }
        }

    private:
        const std::vector< std::unique_ptr< quarn::TriangulatedSurface< 3 > > >& surfaces_;
        std::vector< std::optional< quarn::AABBTree< 3 > > > trees_;
    };

    /// Moves the surface's vertices within `reach` of a nearly parallel
    /// triangle of its references onto it, but those `moved` already and,
    /// with `one_reference`, those within reach of two references; marks
    /// those it moves.
    void snap_sheet( quarn::TriangulatedSurface< 3 >& surface,
                     const absl::flat_hash_set< SheetSnapPlace >& contacts,
                     absl::Span< const quarn::index_t > references,
                     SheetReferenceTrees& trees,
                     double reach,
                     bool one_reference,
                     std::vector< bool >& moved )
    {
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
            if ( moved[v] || !normals[v] || normals[v]->empty() )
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
            box.extends( reach );
            std::optional< std::pair< double, quarn::Point< 3 > > > best;
            const quarn::TriangulatedSurface< 3 >* best_surface{ nullptr };
            bool several{ false };
            trees.for_each_triangle(
              references, box,
              [&]( const quarn::TriangulatedSurface< 3 >& other, quarn::index_t t ) {
                  const auto triangle = other.triangle( t );
                  const auto normal = triangle.normal();
                  if ( !normal ||
                       !std::all_of( normals[v]->begin(), normals[v]->end(),
                                     [&normal]( const quarn::Vector< 3 >& around ) {
                                         return sheet_snap_parallel( around, *normal );
                                     } ) )
                  {
                      return;
                  }
                  const auto target = sheet_snap_target( point, triangle, reach );
                  if ( !target )
                  {
                      return;
                  }
                  several = several || ( best_surface != nullptr && best_surface != &other );
                  if ( !best || target->first < best->first )
                  {
                      best = target;
                      best_surface = &other;
                  }
              } );
            if ( !best || ( one_reference && several ) )
            {
                continue;
            }
            if ( !builder )
            {
                builder = quarn::TriangulatedSurfaceBuilder< 3 >::create( surface );
            }
            builder->set_point( v, best->second );
            moved[v] = true;
        }
    }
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
        // Boxes of the triangles as given: earlier surfaces move by the
        // tolerance at most before a later one is snapped onto them.
        const auto references = sheet_references( surfaces, 3 * SHEET_SNAP_DISTANCE );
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
        std::vector< std::vector< bool > > moved;
        moved.reserve( surfaces.size() );
        for ( const auto& surface : surfaces )
        {
            moved.emplace_back( surface->nb_vertices(), false );
        }
        SheetReferenceTrees trees{ surfaces };
        for ( std::size_t s = 1; s < surfaces.size(); s++ )
        {
            if ( references[s].empty() )
            {
                continue;
            }
            snap_sheet( *surfaces[s], contacts, references[s], trees, SHEET_SNAP_DISTANCE,
                        false, moved[s] );
        }
        // Then each surface onto the later ones near it, as they stand: where
        // an earlier sheet's vertices lie near a later one, the later
        // sheet's triangles pass by them within the tolerance, a band that
        // none of its own vertices bounds. Within the tolerance only; none
        // of the vertices moved onto an earlier sheet already, nor those
        // near two later sheets (copies crossing it on either side), which
        // would bend the sheet towards each in turn. A later surface changes
        // at its own turn only, after every earlier one has used its tree.
        std::vector< std::vector< quarn::index_t > > later( surfaces.size() );
        for ( quarn::index_t s = 0; s < surfaces.size(); s++ )
        {
            for ( const auto reference : references[s] )
            {
                later[reference].push_back( s );
            }
        }
        SheetReferenceTrees later_trees{ surfaces };
        for ( std::size_t s = 0; s + 1 < surfaces.size(); s++ )
        {
            if ( later[s].empty() )
            {
                continue;
            }
            snap_sheet( *surfaces[s], contacts, later[s], later_trees,
                        SHEET_LATER_SNAP_DISTANCE, true, moved[s] );
        }
    }
} // namespace quarn::detail

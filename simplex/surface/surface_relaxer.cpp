/*
 * Improves surface meshes in place by swapping edges, collapsing edges and moving inner vertices.
 * relax_surfaces checks the listed surfaces, then relaxes them in turn or, for a BRep listed
 * whole, as ordered tasks side by side. Each relaxer drains two queues alternately, triangles for
 * swaps and vertices for collapses and moves; an edit stamps and queues again what it touched, so
 * older entries turn stale. Stamps, qualities and fixed flags are attributes of the mesh, deleted
 * with the relaxer, so a mesh takes one relaxer at a time. Edits go through the modifier once the
 * tests for that edit pass.
 */
#include <simplex/surface/surface_relaxer.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <cmath>
#include <common/metric/metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/model_collapse_validity.h>
#include <common/modifier/model_validity.h>
#include <common/modifier/section_geometric_modifier.h>
#include <common/modifier/triangulated_surface_validity.h>
#include <kernova/async/parallel_for.h>
#include <kernova/async/task.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/logger.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/barycentric.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/block.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/section.h>
#include <simplex/core/has_degenerated_elements.h>
#include <simplex/core/moved_triangles_orientation.h>
#include <simplex/surface/detail/surface_relaxer.h>
#include <numeric>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace
{
    constexpr double RELAXATION_PI = 3.141592653589793;
    // Names of the attributes a relaxer puts on the mesh. The stamp name serves twice, once for
    // vertices and once for polygons, each with its own manager.
    constexpr std::string_view RELAXATION_STAMP = "stamp";
    constexpr std::string_view RELAXATION_QUALITY = "quality";
    constexpr std::string_view RELAXATION_FIXED = "fixed";
    constexpr std::string_view RELAXATION_FRAME = "BRepSurfaceRelaxer 2d";
    /// A vertex moves when its smoothed place lies this far, against the
    /// mean length of its edges, from where it is ...
    constexpr double RELAXATION_MIN_MOVE = 0.01;
    /// ... or, when every triangle around it has at least this quality
    /// (1 for an equilateral one, 0.8 for angles of 36, 54 and 90
    /// degrees), this far: moves that short barely change good triangles,
    /// and each one queues the whole fan again.
    constexpr double RELAXATION_MIN_MOVE_AMONG_GOOD = 0.025;
    constexpr double RELAXATION_GOOD_QUALITY = 0.8;

    // Packs the stamp into the high 32 bits and the element into the low ones: element 5 with
    // stamp 2 gives 2 * 4294967296 + 5 = 8589934597. An element must fit into 32 bits, else it
    // would run into the stamp.
    std::uint64_t queue_entry( quarn::index_t element, unsigned int stamp )
    {
        return ( static_cast< std::uint64_t >( stamp ) << 32 ) | element;
    }

    quarn::index_t entry_element( std::uint64_t entry )
    {
        return static_cast< quarn::index_t >( entry & 0xFFFFFFFFu );
    }

    unsigned int entry_stamp( std::uint64_t entry )
    {
        return static_cast< unsigned int >( entry >> 32 );
    }

    // average_normal_excluding and is_swap_neighbourhood_valid catch this exception and answer
    // with a refusal; angle_or_nan turns it into a NaN.
    [[noreturn, gnu::cold, gnu::noinline]] void throw_zero_division()
    {
        throw quarn::KernovaException( "[Point::operator/] Cannot divide "
                                       "Point by something close to zero" );
    }

    template< quarn::index_t dimension >
    inline quarn::Vector< dimension > unit(
      const quarn::Vector< dimension >& vector )
    {
        const auto length = vector.length();
        // Written as a negation so that a length that is not a number throws too; `length <=
        // DIVISION_EPSILON` would let it through.
        if ( !( length > quarn::DIVISION_EPSILON ) )
        {
            throw_zero_division();
        }
        return vector / length;
    }

    /// The corner after this one in its triangle.
    quarn::PolygonVertex next_triangle_corner(
      const quarn::PolygonVertex& corner )
    {
        // Corner 2 wraps to 0, so this holds for triangles alone. Applied twice, it gives the
        // corner before this one.
        return { corner.polygon_id,
                 static_cast< quarn::local_index_t >(
                   corner.vertex_id == 2 ? 0 : corner.vertex_id + 1 ) };
    }

    /// Per vertex of the mesh, whether it lies within `rings` edges of one
    /// of `vertices`.
    template< quarn::index_t dimension >
    std::vector< bool > vertices_within(
      const quarn::TriangulatedSurface< dimension >& mesh,
      absl::Span< const quarn::index_t > vertices,
      quarn::index_t rings )
    {
        std::vector< bool > within( mesh.nb_vertices(), false );
        // The search goes ring by ring: `front` holds the vertices first reached in the last
        // round, so each one is expanded once. With rings = 0 only the given vertices are marked,
        // with 2 also their neighbours and the neighbours of those. The result covers the vertices
        // present at the call; those added later lie beyond its end.
        std::vector< quarn::index_t > front;
        for ( const auto vertex : vertices )
        {
            if ( !within[vertex] )
            {
                within[vertex] = true;
                front.push_back( vertex );
            }
        }
        for ( quarn::index_t ring = 0; ring < rings; ring++ )
        {
            std::vector< quarn::index_t > next;
            for ( const auto vertex : front )
            {
                for ( const auto& polygon : mesh.polygons_around_vertex( vertex ) )
                {
                    // Both other corners are visited, since the last neighbour of an open fan
                    // shows up only as the second one. Neighbours met twice are stopped by their
                    // mark.
                    const auto after = next_triangle_corner( polygon );
                    for ( const auto& corner :
                          { after, next_triangle_corner( after ) } )
                    {
                        const auto other = mesh.polygon_vertex( corner );
                        if ( !within[other] )
                        {
                            within[other] = true;
                            next.push_back( other );
                        }
                    }
                }
            }
            front = std::move( next );
        }
        return within;
    }

    template< quarn::index_t dimension >
    std::array< quarn::Point< dimension >, 3 > triangle_points(
      const quarn::TriangulatedSurface< dimension >& mesh,
      quarn::index_t triangle )
    {
        return { mesh.point( mesh.polygon_vertex( { triangle, 0 } ) ),
                 mesh.point( mesh.polygon_vertex( { triangle, 1 } ) ),
                 mesh.point( mesh.polygon_vertex( { triangle, 2 } ) ) };
    }

    template< quarn::index_t dimension >
    std::array< quarn::Point< dimension >, 3 > triangle_points(
      const quarn::Triangle< dimension >& triangle )
    {
        const auto& vertices = triangle.vertices();
        return { vertices[0].get(), vertices[1].get(), vertices[2].get() };
    }

    /// Twice the area of the triangle of the two sides from one corner,
    /// squared.
    double twice_area_squared( const quarn::Vector< 2 >& ab,
                               const quarn::Vector< 2 >& ac )
    {
        // Squaring drops the sign, so a triangle turned over has the quality of its mirror image.
        // Orientation therefore needs tests of its own before an edit is accepted.
        const auto cross =
          ab.value( 0 ) * ac.value( 1 ) - ab.value( 1 ) * ac.value( 0 );
        return cross * cross;
    }

    double twice_area_squared( const quarn::Vector< 3 >& ab,
                               const quarn::Vector< 3 >& ac )
    {
        return ab.cross( ac ).length2();
    }

    /// 4 s0 s1 s2 / ( s0 + s1 + s2 ) over the sines of the angles, each
    /// twice the area over its two sides: no angle computed, and exact for
    /// thin triangles where the cosine of an angle near 0 or pi rounds to
    /// +-1. Not a number when a side is shorter than DIVISION_EPSILON.
    template< quarn::index_t dimension >
    double quality_of( const std::array< quarn::Point< dimension >, 3 >& points )
    {
        const quarn::Vector< dimension > ab{ points[0], points[1] };
        const quarn::Vector< dimension > bc{ points[1], points[2] };
        const quarn::Vector< dimension > ac{ points[0], points[2] };
        const auto l0 = ab.length();
        const auto l1 = bc.length();
        const auto l2 = ac.length();
        // NaN keeps an unknown quality apart from the 0 of a flat triangle. Users have to test for
        // it, as each ordering comparison with NaN is false.
        if ( !( l0 > quarn::DIVISION_EPSILON ) ||
             !( l1 > quarn::DIVISION_EPSILON ) ||
             !( l2 > quarn::DIVISION_EPSILON ) )
        {
            return std::numeric_limits< double >::quiet_NaN();
        }
        // For three sides of 1, twice the area squared is 0.75 and the result 4 * 0.75 / ( 1 * 3 )
        // = 1. A right triangle with legs of 1 gives 4 * 1 / ( 1.414 * 3.414 ) = 0.83, and three
        // distinct points on a line give 0.
        return 4 * twice_area_squared( ab, ac ) /
               ( l0 * l1 * l2 * ( l0 + l1 + l2 ) );
    }

    // Lets try_swap add up angles without handling exceptions: an angle at a side of no length
    // becomes a NaN, which then carries through the sum.
    double angle_or_nan( const auto& a, const auto& b, const auto& c )
    {
        try
        {
            return quarn::detail::vertex_angle( a, b, c );
        }
        catch ( ... )
        {
            return std::numeric_limits< double >::quiet_NaN();
        }
    }

    /// Whether moving the unique vertex to the point (onto the unique vertex
    /// `onto` for a collapse, else NO_ID) keeps its surface triangles facing
    /// as their neighbours and the surface do.
    bool keeps_surface_triangles_oriented( const quarn::BRep& model,
      quarn::index_t unique_vertex,
      const quarn::Point< 3 >& point,
      quarn::index_t onto,
      const quarn::internal::NearbySurfaceTriangles* nearby,
      const quarn::PolygonsAroundVertex* walked = nullptr )
    {
        return quarn::internal::are_moved_surface_triangles_oriented(
          model, unique_vertex, point, onto, nearby, walked );
    }

    /// Whether swapping the edge keeps its two new triangles off the
    /// triangles around them and those of the neighbouring surfaces.
    bool keeps_swap_uncrossed( const quarn::BRep& model,
      const quarn::Surface< 3 >& surface,
      const quarn::PolygonEdge& edge,
      const quarn::internal::NearbySurfaceTriangles* nearby )
    {
        return !quarn::internal::do_swapped_triangles_cross(
          model, surface, edge, nearby );
    }

    bool keeps_swap_uncrossed( const quarn::Section&,
                               const quarn::Surface< 2 >&,
                               const quarn::PolygonEdge&,
                               const quarn::internal::NearbySurfaceTriangles* )
    {
        return true;
    }

    /// Whether swapping the diagonal a-b of (a, b, c) and (b, a, d) keeps
    /// the new triangles turning as the old ones do (exact, in projection).
    bool keeps_swap_turning( const quarn::Point< 3 >& a,
                             const quarn::Point< 3 >& b,
                             const quarn::Point< 3 >& c,
                             const quarn::Point< 3 >& d )
    {
        return !quarn::internal::does_swap_turn_triangle_over( a, b, c, d );
    }

    /// Sections: no turn-over test for swaps.
    bool keeps_swap_turning( const quarn::Point< 2 >&,
                             const quarn::Point< 2 >&,
                             const quarn::Point< 2 >&,
                             const quarn::Point< 2 >& )
    {
        return true;
    }

    /// Sections: the move and collapse validities test the areas already.
    bool keeps_surface_triangles_oriented( const quarn::Section&,
      quarn::index_t,
      const quarn::Point< 2 >&,
      quarn::index_t,
      const quarn::internal::NearbySurfaceTriangles*,
      const quarn::PolygonsAroundVertex* = nullptr )
    {
        return true;
    }

    /// Normalised sum of the normals of the polygons around the vertex but
    /// p and q (as `normal_of` gives them), with their count; nothing on a
    /// failure.
    template< typename NormalOf >
    std::optional< std::pair< quarn::Vector< 3 >, quarn::index_t > >
    average_normal_excluding( const quarn::TriangulatedSurface< 3 >& mesh,
                              quarn::index_t vertex,
                              quarn::index_t p,
                              quarn::index_t q,
                              const NormalOf& normal_of )
    {
        try
        {
            quarn::Vector< 3 > sum;
            quarn::index_t count{ 0 };
            for ( const auto& polygon : mesh.polygons_around_vertex( vertex ) )
            {
                // p and q are the two triangles a swap would replace. They are left out so that
                // the average tells how the surface around them faces.
                if ( polygon.polygon_id == p || polygon.polygon_id == q )
                {
                    continue;
                }
                // A triangle without a normal is neither added nor counted.
                if ( const auto& normal = normal_of( polygon.polygon_id ) )
                {
                    sum += *normal;
                    count++;
                }
            }
            // A count of 0 says that no other triangle speaks for or against the swap. It differs
            // from the empty optional, which stands for a sum too short to normalise, as when
            // opposite normals cancel.
            if ( count == 0 )
            {
                return std::make_pair( quarn::Vector< 3 >{}, count );
            }
            return std::make_pair( unit( sum ), count );
        }
        catch ( const quarn::KernovaException& )
        {
            return std::nullopt;
        }
    }

    // Relaxer for plane surfaces. The mesh coordinates already are the 2D frame that try_move
    // smooths in, so no frame is prepared, and the swap test on neighbouring normals passes at
    // once because a plane has no folds.
    class SectionSurfaceRelaxer final
      : public quarn::internal::SurfaceRelaxer< quarn::Section >
    {
    public:
        using SurfaceRelaxer::SurfaceRelaxer;

    protected:
        bool prepare_vertex_frame(
          quarn::index_t, const quarn::PolygonsAroundVertex& ) override
        {
            return true;
        }

        const quarn::Point< 2 >& vertex_frame_point(
          quarn::index_t vertex ) const override
        {
            return mesh().point( vertex );
        }

        bool is_swap_neighbourhood_valid(
          const EdgeSwapCandidate& ) const override
        {
            return true;
        }
    };

    // Throws on a surface that cannot be relaxed. relax_listed_surfaces runs it over the whole
    // list before the first edit, so a bad surface late in the list leaves the earlier ones
    // untouched.
    template< typename Model >
    void check_relaxed_surface( const Model& model, const quarn::uuid& id )
    {
        if ( !model.has_surface( id ) )
        {
            throw quarn::KernovaException(
              "[relax_surfaces] No Surface ", id.string(), " in the model" );
        }
        const auto& surface = model.surface( id );
        constexpr auto dimension =
          quarn::internal::SurfaceRelaxerTraits< Model >::dimension;
        // A cast to a reference throws std::bad_cast when the mesh is not made of triangles.
        const auto& mesh =
          dynamic_cast< const quarn::TriangulatedSurface< dimension >& >(
            surface.get_mesh() );
        // An attribute already present under one of these names is refused: the relaxer would take
        // it over through find_or_create_attribute, overwrite its values and delete it at the end.
        std::vector< std::pair< std::string_view, std::string_view > > names{
            { "vertex", RELAXATION_STAMP },
            { "vertex", RELAXATION_FIXED },
            { "polygon", RELAXATION_STAMP },
            { "polygon", RELAXATION_QUALITY }
        };
        // The plane frame is an attribute of the BRep relaxer alone, so a section mesh may hold
        // one of that name.
        if constexpr ( dimension == 3 )
        {
            names.emplace_back( "vertex", RELAXATION_FRAME );
        }
        for ( const auto& [kind, name] : names )
        {
            const auto& manager = kind == "vertex"
                                    ? mesh.vertex_attribute_manager()
                                    : mesh.polygon_attribute_manager();
            if ( manager.attribute_exists( name ) )
            {
                throw quarn::KernovaException( "[relax_surfaces] Surface ",
                  id.string(), " mesh already holds a ", kind, " attribute \"",
                  name, "\"" );
            }
        }
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto& point = mesh.point( v );
            for ( quarn::local_index_t c = 0; c < dimension; c++ )
            {
                // One infinite or NaN coordinate would spread to each length, angle and quality
                // computed from it.
                if ( !std::isfinite( point.value( c ) ) )
                {
                    throw quarn::KernovaException( "[relax_surfaces] Surface ",
                      id.string(), " mesh vertex ", v,
                      " has a non-finite coordinate" );
                }
            }
        }
    }

    /// How the listed surfaces meet: per surface, the other listed ones
    /// sharing a unique vertex with it (by position), those of them bound to
    /// it (sharing a vertex of no corner, or lying along it at a shared
    /// corner as NearbySurfaceTriangles tells), and its vertices on the
    /// corners it shares with the others, which are not bound to it.
    struct RelaxedSurfaceLinks
    {
        std::vector< std::vector< quarn::index_t > > neighbours;
        // Sorted and free of duplicates like the other two lists; the binary search that picks the
        // surfaces not bound to this one relies on the order.
        std::vector< std::vector< quarn::index_t > > bound;
        // Vertices of this surface's own mesh, where the two lists above hold positions of
        // surfaces. An empty list means the surface needs no second pass.
        std::vector< std::vector< quarn::index_t > > held;
    };

    /// The links of the listed surfaces; nothing when a shared vertex lies
    /// in a block or in an unlisted surface (then the surfaces are relaxed
    /// one by one).
    std::optional< RelaxedSurfaceLinks > relaxed_surface_links(
      const quarn::BRep& model, absl::Span< const quarn::uuid > surfaces )
    {
        const auto nb = static_cast< quarn::index_t >( surfaces.size() );
        absl::flat_hash_map< quarn::uuid, quarn::index_t > positions;
        for ( quarn::index_t s = 0; s < nb; s++ )
        {
            positions.emplace( surfaces[s], s );
        }
        // Fewer distinct identifiers than the model has surfaces means that one is not listed.
        // Past this point each surface has a position, so positions.at() below finds each surface
        // it meets.
        if ( positions.size() != model.nb_surfaces() )
        {
            return std::nullopt;
        }
        struct Link
        {
            bool bound{ false };
            std::vector< quarn::index_t > corners;
        };
        std::vector< absl::flat_hash_map< quarn::index_t, Link > > links( nb );
        // Flags of type char, since the loop below writes them from several threads: std::vector<
        // bool > packs neighbouring flags into one word, and writing two of them at once would be
        // a data race.
        std::vector< char > alone( nb, 1 );
        // Each turn reads the model and writes links[s] and alone[s] of its own surface only. A
        // pair of surfaces is thus examined twice, once from each side, and the answers are joined
        // further down.
        quarn::async::parallel_for( 0, nb, 1, [&]( quarn::index_t s ) {
            const auto& surface = model.surface( surfaces[s] );
            const auto& mesh = surface.get_mesh();
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                const auto unique =
                  model.unique_vertex( { surface.component_id(), v } );
                if ( unique == quarn::NO_ID )
                {
                    continue;
                }
                const auto& copies = model.component_mesh_vertices( unique );
                const auto on_corner = std::any_of( copies.begin(),
                  copies.end(), []( const quarn::ComponentMeshVertex& copy ) {
                      return copy.component_id.type() ==
                             quarn::Corner< 3 >::component_type_static();
                  } );
                for ( const auto& copy : copies )
                {
                    const auto& type = copy.component_id.type();
                    if ( type == quarn::Block< 3 >::component_type_static() )
                    {
                        alone[s] = 0;
                    }
                    else if ( type ==
                              quarn::Surface< 3 >::component_type_static() )
                    {
                        const auto other =
                          positions.at( copy.component_id.id() );
                        if ( other == s )
                        {
                            continue;
                        }
                        auto& link = links[s][other];
                        if ( !on_corner )
                        {
                            link.bound = true;
                            continue;
                        }
                        // Two surfaces may share nothing but a corner, which alone does not bind
                        // them. The vertex is noted, and the two fans are compared unless the pair
                        // is bound already.
                        link.corners.push_back( v );
                        if ( !link.bound &&
                             quarn::internal::do_surface_fans_lie_along( mesh,
                               v, model.surface( copy.component_id.id() )
                                    .get_mesh(),
                               copy.vertex ) )
                        {
                            link.bound = true;
                        }
                    }
                }
            }
        } );
        if ( std::find( alone.begin(), alone.end(), 0 ) != alone.end() )
        {
            return std::nullopt;
        }
        RelaxedSurfaceLinks result;
        result.neighbours.resize( nb );
        result.bound.resize( nb );
        result.held.resize( nb );
        for ( quarn::index_t s = 0; s < nb; s++ )
        {
            for ( const auto& [other, link] : links[s] )
            {
                result.neighbours[s].push_back( other );
                // The test of the fans may succeed from one side only, so either answer binds both
                // surfaces. at() finds its entry because sharing a unique vertex is mutual.
                if ( link.bound || links[other].at( s ).bound )
                {
                    result.bound[s].push_back( other );
                }
                else
                {
                    result.held[s].insert( result.held[s].end(),
                      link.corners.begin(), link.corners.end() );
                }
            }
            // The hash maps are walked in no fixed order, so sorting makes the lists the same on
            // each run. A corner shared with several unbound surfaces was added to `held` once for
            // each of them, and the duplicates go here.
            for ( auto* list :
                  { &result.neighbours[s], &result.bound[s], &result.held[s] } )
            {
                std::sort( list->begin(), list->end() );
                list->erase(
                  std::unique( list->begin(), list->end() ), list->end() );
            }
        }
        return result;
    }

    /// The order in which the surfaces are relaxed (positions in the list):
    /// surfaces coloured so that neighbours differ, the most connected
    /// first (then the largest, then the first listed) taking the smallest
    /// colour free among its neighbours, then listed by colour and
    /// position. Surfaces of one colour run side by side, and the chain of
    /// neighbours waiting for one another is as short as the colours are
    /// few (at least the number of surfaces around one vertex).
    std::vector< quarn::index_t > relaxation_order(
      const quarn::BRep& model,
      absl::Span< const quarn::uuid > surfaces,
      const std::vector< std::vector< quarn::index_t > >& neighbours )
    {
        const auto nb = static_cast< quarn::index_t >( surfaces.size() );
        std::vector< quarn::index_t > weights( nb );
        for ( quarn::index_t s = 0; s < nb; s++ )
        {
            weights[s] = model.surface( surfaces[s] ).get_mesh().nb_polygons();
        }
        std::vector< quarn::index_t > by_need( nb );
        std::iota( by_need.begin(), by_need.end(), 0 );
        std::sort( by_need.begin(), by_need.end(),
          [&]( quarn::index_t a, quarn::index_t b ) {
              // Neighbour counts and weights are compared crosswise to get decreasing order,
              // positions straight: with 3 neighbours for a and 2 for b, ( 2, .. ) < ( 3, .. )
              // puts a first. The position settles ties, which makes the order the same on each
              // run.
              return std::make_tuple( neighbours[b].size(), weights[b], a ) <
                     std::make_tuple( neighbours[a].size(), weights[a], b );
          } );
        std::vector< quarn::index_t > colours( nb, quarn::NO_ID );
        for ( const auto s : by_need )
        {
            // n neighbours can use at most n colours, so one of n + 1 is free and the search below
            // cannot run off the end. The size test skips colours too high to matter. Three
            // neighbours with colours 0, 2 and 0 leave 1 as the smallest free one.
            std::vector< bool > taken( neighbours[s].size() + 1, false );
            for ( const auto other : neighbours[s] )
            {
                if ( colours[other] < taken.size() )
                {
                    taken[colours[other]] = true;
                }
            }
            colours[s] = static_cast< quarn::index_t >(
              std::find( taken.begin(), taken.end(), false ) - taken.begin() );
        }
        std::vector< quarn::index_t > order( nb );
        std::iota( order.begin(), order.end(), 0 );
        // Colours 0, 1, 0 for positions 0, 1, 2 give the order 0, 2, 1.
        std::sort( order.begin(), order.end(),
          [&colours]( quarn::index_t a, quarn::index_t b ) {
              return std::make_pair( colours[a], a ) <
                     std::make_pair( colours[b], b );
          } );
        return order;
    }

    /// Runs `relax` on the surfaces of `subset` (positions in the list) in
    /// the relaxation order of `neighbours`, each once its neighbours
    /// earlier in that order are done; the failure of the first failed
    /// surface in the list is raised.
    template< typename Relax >
    void run_relaxation_tasks( const quarn::BRep& model,
      absl::Span< const quarn::uuid > surfaces,
      const std::vector< std::vector< quarn::index_t > >& neighbours,
      const std::vector< bool >& subset,
      const Relax& relax )
    {
        const auto order = relaxation_order( model, surfaces, neighbours );
        const auto nb = static_cast< quarn::index_t >( surfaces.size() );
        // The inverse of `order`: the order 2, 0, 1 gives surface 0 rank 1, surface 1 rank 2 and
        // surface 2 rank 0.
        std::vector< quarn::index_t > ranks( nb );
        for ( quarn::index_t r = 0; r < nb; r++ )
        {
            ranks[order[r]] = r;
        }
        std::vector< quarn::async::Task< void > > tasks;
        std::vector< quarn::index_t > task_of( nb, quarn::NO_ID );
        quarn::async::run_group( [&]( quarn::async::TaskGroup& group ) {
            for ( const auto s : order )
            {
                if ( !subset[s] )
                {
                    continue;
                }
                std::vector< quarn::async::Task< void > > before;
                for ( const auto other : neighbours[s] )
                {
                    // A surface waits only for neighbours of lower rank, so no two can wait for
                    // each other. Tasks are made by rising rank, hence the task of such a
                    // neighbour already exists. Neighbours outside the subset have no task and are
                    // passed over.
                    if ( ranks[other] < ranks[s] && subset[other] )
                    {
                        before.push_back( tasks[task_of[other]] );
                    }
                }
                task_of[s] = static_cast< quarn::index_t >( tasks.size() );
                // The task keeps its own copy of `before`, as it may run after this turn of the
                // loop has ended.
                tasks.push_back( group.then( group.when_all( before ),
                  [&relax, s, before]( const quarn::async::Task< void >& ) {
                      // Raises the failure of an earlier neighbour, so this surface is not relaxed
                      // against one that stopped halfway. The failure then becomes that of this
                      // task and reaches those waiting for it.
                      quarn::async::get_in_order( before );
                      relax( s );
                  } ) );
            }
        } );
        // The tasks were made in relaxation order and are gathered here in list order, so which
        // failure is raised depends on neither ranks nor timing.
        std::vector< quarn::async::Task< void > > listed;
        for ( quarn::index_t s = 0; s < nb; s++ )
        {
            if ( subset[s] )
            {
                listed.push_back( tasks[task_of[s]] );
            }
        }
        quarn::async::get_in_order( listed );
    }

    /// Relaxes the surfaces side by side, each once the surfaces bound to
    /// it earlier in the relaxation order are done: a surface reads and
    /// edits only its own mesh and the copies of its unique vertices, and
    /// leaves the surroundings of the corners it shares with surfaces not
    /// bound to it as they are, so it meets the model as one pass in that
    /// order leaves it. Then the surroundings of those corners are relaxed,
    /// each surface once its neighbours earlier in their relaxation order
    /// are done. The collapses of each surface take unique vertices
    /// reserved in the listed order, in each of both passes. A surface
    /// after a failed neighbour is not relaxed; the failure of the first
    /// failed surface in the list is raised.
    void relax_brep_surfaces_side_by_side(
      const quarn::BRep& model,
      quarn::BRepGeometricModifier& modifier,
      const quarn::SurfaceRelaxerOptions< 3 >& options,
      absl::Span< const quarn::uuid > surfaces,
      const RelaxedSurfaceLinks& links,
      quarn::ProgressLogger& progress )
    {
        const auto nb = static_cast< quarn::index_t >( surfaces.size() );
        // The editors created on first use are made before the tasks start.
        for ( const auto& surface : model.surfaces() )
        {
            // Called only for its side effect. Inside a task, making an editor could change the
            // modifier's store while other tasks read it.
            static_cast< void >( modifier.surface_modifier( surface ) );
        }
        for ( const auto& line : model.lines() )
        {
            static_cast< void >( modifier.line_modifier( line ) );
        }
        // Filled before the tasks start and only read by them, so packed bits do no harm here.
        std::vector< bool > held( nb, false );
        for ( quarn::index_t s = 0; s < nb; s++ )
        {
            held[s] = !links.held[s].empty();
        }
        // Reserves for each surface as many unique vertices as its mesh has vertices now. That is
        // enough for a pass, since a collapse replaces two vertices by one, while swaps and moves
        // add none.
        const auto reserve = [&]( const std::vector< bool >& subset ) {
            std::vector< std::pair< quarn::uuid, quarn::index_t > > reserved;
            for ( quarn::index_t s = 0; s < nb; s++ )
            {
                if ( subset[s] )
                {
                    reserved.emplace_back( surfaces[s],
                      model.surface( surfaces[s] ).get_mesh().nb_vertices() );
                }
            }
            modifier.reserve_collapse_vertices( reserved );
        };
        try
        {
            reserve( std::vector< bool >( nb, true ) );
            run_relaxation_tasks( model, surfaces, links.bound,
              std::vector< bool >( nb, true ), [&]( quarn::index_t s ) {
                  quarn::internal::BRepSurfaceRelaxer relaxer{ model, modifier,
                      model.surface( surfaces[s] ), options };
                  // A collapse on an edge that a line or another surface holds would edit meshes
                  // that another task may be working on, so such edges are refused.
                  relaxer.keep_collapses_in_surface();
                  if ( held[s] )
                  {
                      // The neighbours that this surface meets at the held corners only. No task
                      // order is kept between them and this surface in this pass, so they may
                      // change while it is being relaxed.
                      std::vector< quarn::uuid > apart;
                      for ( const auto other : links.neighbours[s] )
                      {
                          if ( !std::binary_search( links.bound[s].begin(),
                                 links.bound[s].end(), other ) )
                          {
                              apart.push_back( surfaces[other] );
                          }
                      }
                      relaxer.hold_around( links.held[s], apart );
                  }
                  relaxer.relax();
                  // A surface with held corners still has work in the second pass and is counted
                  // there, so each one is counted once.
                  if ( !held[s] )
                  {
                      progress.increment();
                  }
              } );
            // The second pass takes up what the first one held back. It now orders by all
            // neighbours, not just the bound ones, because both sides of a shared corner may be
            // edited. Its vertices are reserved afresh, from the sizes the meshes have after the
            // first pass.
            if ( std::find( held.begin(), held.end(), true ) != held.end() )
            {
                reserve( held );
                run_relaxation_tasks( model, surfaces, links.neighbours, held,
                  [&]( quarn::index_t s ) {
                      quarn::internal::BRepSurfaceRelaxer relaxer{ model,
                          modifier, model.surface( surfaces[s] ), options };
                      relaxer.keep_collapses_in_surface();
                      relaxer.relax_around( links.held[s] );
                      progress.increment();
                  } );
            }
        }
        catch ( ... )
        {
            // The modifier outlives this call, so the reservation is withdrawn on a failure as
            // well.
            modifier.reserve_collapse_vertices( {} );
            throw;
        }
        modifier.reserve_collapse_vertices( {} );
    }

    template< typename Model, typename Modifier, typename Options >
    void relax_listed_surfaces( const Model& model,
                                Modifier& modifier,
                                const Options& options,
                                absl::Span< const quarn::uuid > surfaces )
    {
        for ( const auto& id : surfaces )
        {
            check_relaxed_surface( model, id );
        }
        quarn::ProgressLogger progress{ "Relaxing Surfaces",
                                        static_cast< quarn::index_t >(
                                          surfaces.size() ) };
        if constexpr ( std::is_same_v< Model, quarn::BRep > )
        {
            // A single surface has nothing to run beside. When relaxed_surface_links finds an
            // unlisted surface or a shared vertex in a block, control falls through to the loop
            // below, which takes the surfaces one by one.
            if ( surfaces.size() > 1 )
            {
                if ( const auto links =
                       relaxed_surface_links( model, surfaces ) )
                {
                    relax_brep_surfaces_side_by_side( model, modifier, options,
                      surfaces, *links, progress );
                    return;
                }
            }
        }
        for ( const auto& id : surfaces )
        {
            const auto& surface = model.surface( id );
            if constexpr ( std::is_same_v< Model, quarn::BRep > )
            {
                quarn::internal::BRepSurfaceRelaxer relaxer{ model, modifier,
                                                             surface, options };
                relaxer.relax();
            }
            else
            {
                SectionSurfaceRelaxer relaxer{ model, modifier, surface,
                                               options };
                relaxer.relax();
            }
            progress.increment();
        }
    }

    template< typename Model >
    std::vector< quarn::uuid > all_surfaces( const Model& model )
    {
        std::vector< quarn::uuid > ids;
        for ( const auto& surface : model.surfaces() )
        {
            ids.push_back( surface.id() );
        }
        return ids;
    }
} // namespace

namespace quarn::detail
{
    double triangle_quality( const std::array< Point< 3 >, 3 >& points )
    {
        return quality_of( points );
    }

    double triangle_quality( const std::array< Point< 2 >, 3 >& points )
    {
        return quality_of( points );
    }

    template< index_t dimension >
    double vertex_angle( const Point< dimension >& a,
                         const Point< dimension >& b,
                         const Point< dimension >& c )
    {
        // The angle at a, from 0 to pi: for perpendicular sides the dot product is 0 and the
        // result pi / 2. Throws when b or c lies on a. A dot product rounded past 1 gives a NaN.
        const auto ab = unit( Vector< dimension >{ a, b } );
        const auto ac = unit( Vector< dimension >{ a, c } );
        return std::acos( ab.dot( ac ) );
    }

    template double vertex_angle( const Point< 2 >&,
                                  const Point< 2 >&,
                                  const Point< 2 >& );
    template double vertex_angle( const Point< 3 >&,
                                  const Point< 3 >&,
                                  const Point< 3 >& );

    Point< 2 > equilateral_apex( const Point< 2 >& p, const Point< 2 >& q )
    {
        const Vector< 2 > a{ p, q };
        const auto direction = unit( a );
        // The midpoint, shifted at right angles by the height of the triangle. For p = (0, 0) and
        // q = (2, 0), the height is sqrt( 3 * 4 ) * 0.5 = 1.73. Exchanging p and q puts the apex
        // on the other side, so callers pass them in the turning order of the triangle.
        return ( p + q ) * 0.5 +
               perpendicular( direction ) * ( std::sqrt( 3 * a.length2() ) * 0.5 );
    }

    bool is_swap_improving( double old, double q1, double q2 )
    {
        // Checked on their own, because a NaN would slip through the comparison below and the swap
        // would make a triangle of unknown quality.
        if ( std::isnan( q1 ) || std::isnan( q2 ) )
        {
            return false;
        }
        // A ratio that is not a number compares false: it does not refuse.
        return !( std::min( q1, q2 ) / old < 1.01 );
    }

    bool is_swap_convex( double alpha_a, double alpha_b )
    {
        // Each argument is the full angle of the quadrilateral at one end of the shared edge.
        // Above pi, as with 100 + 90 degrees, the shape is not convex there and the new diagonal
        // would leave it. A sum that is not a number does not refuse.
        return !( alpha_a > RELAXATION_PI ) && !( alpha_b > RELAXATION_PI );
    }
} // namespace quarn::detail

namespace quarn::internal
{
    template< typename Model >
    SurfaceRelaxer< Model >::SurfaceRelaxer(
      const Model& model,
      Modifier& modifier,
      const Surface< dimension >& surface,
      const Options& options )
      : model_( model ),
        modifier_( modifier ),
        surface_( surface ),
        surface_editor_( modifier.surface_modifier( surface ) ),
        mesh_( dynamic_cast< const TriangulatedSurface< dimension >& >(
          surface.get_mesh() ) ),
        options_( options )
    {
        if constexpr ( std::is_same_v< Model, BRep > )
        {
            // Made for BReps only, where other surfaces may come close in space. For a section the
            // pointer stays null and the tests that receive it do not read it.
            nearby_ = std::make_unique< NearbySurfaceTriangles >(
              model, modifier, surface );
        }
        try
        {
            auto& vertices = mesh_.vertex_attribute_manager();
            auto& polygons = mesh_.polygon_attribute_manager();
            vertex_stamp_ =
              vertices.template find_or_create_attribute< VariableAttribute,
                                                          unsigned int >(
                RELAXATION_STAMP, 0u );
            polygon_stamp_ =
              polygons.template find_or_create_attribute< VariableAttribute,
                                                          unsigned int >(
                RELAXATION_STAMP, 0u );
            // NaN stands for a quality not computed yet; push_triangle puts in the value.
            quality_ =
              polygons.template find_or_create_attribute< VariableAttribute,
                                                          double >(
                RELAXATION_QUALITY,
                std::numeric_limits< double >::quiet_NaN() );
            fixed_ = vertices.template find_or_create_attribute<
              VariableAttribute, bool >( RELAXATION_FIXED, false );
        }
        catch ( ... )
        {
            // The destructor does not run for an object whose constructor throws, so the
            // attributes made so far are removed here.
            delete_attributes();
            throw;
        }
    }

    template< typename Model >
    void SurfaceRelaxer< Model >::delete_attributes()
    {
        auto& vertices = mesh_.vertex_attribute_manager();
        auto& polygons = mesh_.polygon_attribute_manager();
        vertices.delete_attribute( RELAXATION_STAMP );
        polygons.delete_attribute( RELAXATION_STAMP );
        polygons.delete_attribute( RELAXATION_QUALITY );
        vertices.delete_attribute( RELAXATION_FIXED );
    }

    template< typename Model >
    SurfaceRelaxer< Model >::~SurfaceRelaxer()
    {
        delete_attributes();
    }

    // Queues the vertex under a new stamp. Its earlier entries stay in the queue but no longer
    // match, and vertex_entry drops them: queued three times, a vertex has entries with stamps 1,
    // 2 and 3, and only the last one is worked on.
    template< typename Model >
    void SurfaceRelaxer< Model >::push_vertex( index_t vertex )
    {
        const auto stamp = vertex_stamp_->value( vertex ) + 1;
        vertex_stamp_->set_value( vertex, stamp );
        vertex_queue_.push_back( queue_entry( vertex, stamp ) );
    }

    template< typename Model >
    double SurfaceRelaxer< Model >::push_triangle( index_t triangle )
    {
        return push_triangle( triangle,
                              quarn::detail::triangle_quality(
                                triangle_points( mesh_, triangle ) ) );
    }

    // Takes a quality that the caller has already computed, which must be that of the triangle as
    // it now stands in the mesh. A move uses this to keep the values from its own test.
    template< typename Model >
    double SurfaceRelaxer< Model >::push_triangle(
      index_t triangle, double quality )
    {
        const auto stamp = polygon_stamp_->value( triangle ) + 1;
        polygon_stamp_->set_value( triangle, stamp );
        triangle_queue_.push_back( queue_entry( triangle, stamp ) );
        quality_->set_value( triangle, quality );
        if constexpr ( dimension == 3 )
        {
            // Swaps and collapses append triangles, so the list may be shorter than the mesh; it
            // then grows to the full size at once.
            if ( triangle >= normals_.size() )
            {
                normals_.resize( mesh_.nb_polygons() );
            }
            // Stored together with the quality. A triangle that changes shape without being pushed
            // would keep both values of its old shape.
            normals_[triangle] = mesh_.polygon_normal( triangle );
        }
        return quality;
    }

    template< typename Model >
    void SurfaceRelaxer< Model >::hold_around(
      absl::Span< const index_t > vertices, absl::Span< const uuid > apart )
    {
        if constexpr ( std::is_same_v< Model, BRep > )
        {
            // Marks all vertices within two edges of the given ones. They are then neither moved
            // nor collapsed, and swaps that involve them are refused. Has to be called before
            // relaxing, as the marks cover only the vertices present now.
            held_ = vertices_within( mesh_, vertices, 2 );
            // Replaces the search made by the constructor, which was not told of the surfaces in
            // `apart`.
            nearby_ = std::make_unique< NearbySurfaceTriangles >(
              model_, modifier_, surface_, apart );
        }
    }

    template< typename Model >
    void SurfaceRelaxer< Model >::relax_around(
      absl::Span< const index_t > vertices )
    {
        // Three rings, one more than hold_around freezes: the seeds also take in the first
        // vertices that were free before, whose best place may change once the held ones move.
        const auto seeds = vertices_within( mesh_, vertices, 3 );
        relax_from( &seeds, std::nullopt );
    }

    template< typename Model >
    void SurfaceRelaxer< Model >::relax(
      std::optional< std::uint64_t > max_pops )
    {
        relax_from( nullptr, max_pops );
    }

    template< typename Model >
    void SurfaceRelaxer< Model >::relax_from( const std::vector< bool >* seeds,
      std::optional< std::uint64_t > max_pops )
    {
        if ( mesh_.nb_polygons() == 0 )
        {
            return;
        }
        const auto seeded = [seeds]( index_t vertex ) {
            return seeds == nullptr ||
                   ( vertex < seeds->size() && ( *seeds )[vertex] );
        };
        // A bound on the entries taken from both queues, stale ones included, so that edits
        // feeding one another cannot go on for ever. 100 vertices and 180 triangles give 64 * 280
        // + 1000 = 18920. The sum is done in 64 bits to avoid overflow on large meshes.
        const std::uint64_t limit = max_pops.value_or(
          64 * ( static_cast< std::uint64_t >( mesh_.nb_vertices() ) +
                 mesh_.nb_polygons() ) +
          1000 );
        // With seeds, one marked corner is enough to queue a triangle. The others keep an unknown
        // quality until an edit queues them.
        for ( index_t t = 0; t < mesh_.nb_polygons(); t++ )
        {
            if ( seeds == nullptr ||
                 ( seeded( mesh_.polygon_vertex( { t, 0 } ) ) ||
                   seeded( mesh_.polygon_vertex( { t, 1 } ) ) ||
                   seeded( mesh_.polygon_vertex( { t, 2 } ) ) ) )
            {
                push_triangle( t );
            }
        }
        for ( index_t v = 0; v < mesh_.nb_vertices(); v++ )
        {
            const auto unique =
              model_.unique_vertex( { surface_.component_id(), v } );
            // Vertices on lines and corners, and those without a unique vertex, stay where they
            // are. The flag is set across the whole mesh even when seeds are given, since edits
            // may later queue vertices outside the seeds.
            if ( unique == NO_ID ||
                 model_.has_component_mesh_vertices(
                   unique, Corner< dimension >::component_type_static() ) ||
                 model_.has_component_mesh_vertices(
                   unique, Line< dimension >::component_type_static() ) )
            {
                fixed_->set_value( v, true );
            }
            else if ( seeded( v ) )
            {
                push_vertex( v );
            }
        }
        std::uint64_t nb_pops{ 0 };
        // Counts each entry taken, including those found stale afterwards. An empty result means
        // that the limit is reached; callers make sure the queue is not empty.
        const auto pop = [&nb_pops, limit]( std::deque< std::uint64_t >& queue )
          -> std::optional< std::uint64_t > {
            if ( nb_pops >= limit )
            {
                return std::nullopt;
            }
            nb_pops++;
            const auto entry = queue.front();
            queue.pop_front();
            return entry;
        };
        // Empties the triangle queue, then the vertex queue, and starts again, as each kind of
        // edit queues work for the other. The loop ends with a round that finds nothing to do.
        // When an option is off, its queue still fills but does not count as work, otherwise the
        // loop would not end.
        while ( true )
        {
            bool worked{ false };
            if ( options_.swap_edges && !triangle_queue_.empty() )
            {
                worked = true;
                while ( !triangle_queue_.empty() )
                {
                    const auto entry = pop( triangle_queue_ );
                    if ( !entry )
                    {
                        break;
                    }
                    swap_entry( *entry );
                }
            }
            if ( options_.relax_vertices && !vertex_queue_.empty() &&
                 nb_pops < limit )
            {
                worked = true;
                while ( !vertex_queue_.empty() )
                {
                    const auto entry = pop( vertex_queue_ );
                    if ( !entry )
                    {
                        break;
                    }
                    vertex_entry( *entry );
                }
            }
            // Stopping here leaves the surface as the last finished edit made it: an entry is
            // worked on in full or not taken at all.
            if ( nb_pops >= limit )
            {
                Logger::log_debug( "[relax_surfaces] Step limit reached on "
                                   "Surface ",
                  surface_.id().string() );
                return;
            }
            if ( !worked )
            {
                return;
            }
        }
    }

    template< typename Model >
    void SurfaceRelaxer< Model >::swap_entry( std::uint64_t entry )
    {
        const auto triangle = entry_element( entry );
        // The entry is stale when the triangle was queued again later or was replaced by a swap or
        // a collapse.
        if ( polygon_stamp_->value( triangle ) != entry_stamp( entry ) ||
             !surface_editor_.is_triangle_active( triangle ) )
        {
            return;
        }
        // At most one swap per entry: a swap replaces this triangle, so its other edges no longer
        // exist under this index, and the two new triangles have entries of their own.
        for ( const local_index_t e : { 0, 1, 2 } )
        {
            if ( try_swap( triangle, e ) )
            {
                return;
            }
        }
    }

    // Swaps edge e of t1 when that improves the worse of the two triangles sharing it. The tests
    // run from cheap to costly and change nothing; the mesh is edited only after the last of them
    // has passed.
    template< typename Model >
    bool SurfaceRelaxer< Model >::try_swap( index_t t1, local_index_t e )
    {
        const PolygonEdge e1{ t1, e };
        const auto e2 = mesh_.polygon_adjacent_edge( e1 );
        // A border edge has no triangle on its other side. An inner edge is tried only from the
        // triangle with the lower index.
        if ( !e2 || e2->polygon_id < t1 )
        {
            return false;
        }
        const auto t2 = e2->polygon_id;
        // The sides of the two triangles: previous, next, shared.
        const auto sides = []( const PolygonEdge& shared ) {
            return std::array< PolygonEdge, 3 >{
                PolygonEdge{ next_triangle_corner(
                  next_triangle_corner( PolygonVertex{ shared } ) ) },
                PolygonEdge{ next_triangle_corner( PolygonVertex{ shared } ) },
                shared
            };
        };
        const auto sides1 = sides( e1 );
        const auto sides2 = sides( *e2 );
        // Both sides must have a neighbour: two border sides have none and do not count as sharing
        // one.
        const auto same_neighbour = [this]( const PolygonEdge& first,
                                            const PolygonEdge& second ) {
            const auto adjacent = mesh_.polygon_adjacent( first );
            return adjacent && adjacent == mesh_.polygon_adjacent( second );
        };
        // The sides compared here meet at one end of the shared edge. If they lead to the same
        // triangle, that end has just three triangles around it, and the swap would leave it with
        // two lying on each other.
        if ( same_neighbour( sides1[1], sides2[0] ) ||
             same_neighbour( sides1[0], sides2[1] ) )
        {
            return false;
        }
        // The quality test first: it is cheap, and on a relaxed surface
        // almost no swap improves. t1 = (a, b, c) from a to b;
        // t2 = (b, a, d).
        const auto quality1 = quality_->value( t1 );
        const auto quality2 = quality_->value( t2 );
        // The worse of the two. If quality1 is NaN, so is the result, and is_swap_improving then
        // does not refuse; if only quality2 is NaN, quality1 counts.
        const auto old = quality2 < quality1 ? quality2 : quality1;
        const auto start = [this]( const PolygonEdge& edge ) -> const auto& {
            return mesh_.point( mesh_.polygon_vertex( PolygonVertex{ edge } ) );
        };
        // The diagonal c-d would split the quadrilateral into (c, a, d) and (d, b, c), both
        // turning as the old triangles do.
        const auto quality_cad =
          quarn::detail::triangle_quality( std::array< Point< dimension >, 3 >{
            start( sides1[0] ), start( e1 ), start( sides2[0] ) } );
        const auto quality_dbc =
          quarn::detail::triangle_quality( std::array< Point< dimension >, 3 >{
            start( sides2[0] ), start( *e2 ), start( sides1[0] ) } );
        if ( !quarn::detail::is_swap_improving(
               old, quality_cad, quality_dbc ) )
        {
            return false;
        }
        // A swap takes a triangle from the fans of a and b and gives one to those of c and d, so a
        // single held corner out of the four refuses it.
        if ( !held_.empty() &&
             ( is_held( mesh_.polygon_vertex( PolygonVertex{ sides1[0] } ) ) ||
               is_held( mesh_.polygon_vertex( PolygonVertex{ e1 } ) ) ||
               is_held( mesh_.polygon_vertex( PolygonVertex{ sides2[0] } ) ) ||
               is_held( mesh_.polygon_vertex( PolygonVertex{ *e2 } ) ) ) )
        {
            return false;
        }
        const auto side = [this]( const PolygonEdge& edge ) {
            const auto vertex = mesh_.polygon_vertex( PolygonVertex{ edge } );
            return SwapEdge{ edge, vertex, mesh_.point( vertex ),
                             mesh_.polygon_adjacent( edge ) };
        };
        const EdgeSwapCandidate candidate{
            { side( sides2[0] ), side( sides2[1] ), side( sides2[2] ) },
            { side( sides1[0] ), side( sides1[1] ), side( sides1[2] ) },
            quality_cad, quality_dbc
        };
        // Side 2 is the shared edge in both lists: it starts at a in t1 and at b in t2. Side 0
        // starts at the corner facing it, c or d.
        const auto& a = candidate.t1[2].point;
        const auto& b = candidate.t2[2].point;
        const auto& c = candidate.t1[0].point;
        const auto& d = candidate.t2[0].point;
        if ( !is_swap_edge_valid( model_, surface_, e1 ) )
        {
            return false;
        }
        // The angle of the quadrilateral at a is the angle between b and d in t2 plus the one
        // between c and b in t1; likewise at b.
        const auto alpha_a = angle_or_nan( a, b, d ) + angle_or_nan( a, c, b );
        const auto alpha_b = angle_or_nan( b, a, c ) + angle_or_nan( b, d, a );
        if ( !quarn::detail::is_swap_convex( alpha_a, alpha_b ) ||
             !keeps_swap_turning( a, b, c, d ) )
        {
            return false;
        }
        if ( !is_swap_neighbourhood_valid( candidate )
             || !keeps_swap_uncrossed( model_, surface_, e1, nearby_.get() ) )
        {
            return false;
        }
        // Vertices keep their indices through a swap while the two triangles do not, so the ones
        // to queue again are remembered by vertex.
        const std::array< index_t, 4 > vertices{ candidate.t1[2].vertex,
            candidate.t2[2].vertex, candidate.t1[0].vertex,
            candidate.t2[0].vertex };
        modifier_.swap_edge( surface_, e1 );
        for ( const auto vertex : vertices )
        {
            push_vertex( vertex );
        }
        // The swap appends its two new triangles, so they are the last ones of the mesh. Their
        // qualities are computed from the mesh as it now is.
        push_triangle( mesh_.nb_polygons() - 2 );
        push_triangle( mesh_.nb_polygons() - 1 );
        return true;
    }

    template< typename Model >
    bool SurfaceRelaxer< Model >::is_collapse_acceptable(
      const PolygonEdge& edge, const Point< dimension >& point ) const
    {
        // Only the far end is tested: the near one is the queued vertex, which vertex_entry has
        // already found not to be held.
        if ( is_held( mesh_.polygon_edge_vertex( edge, 1 ) ) )
        {
            return false;
        }
        if constexpr ( std::is_same_v< Model, BRep > )
        {
            // When surfaces run side by side, only an edge held by this surface alone, once, may
            // go. The collapse of any other would also edit a line, a block or another surface.
            if ( collapses_in_surface_only_ )
            {
                const auto edges =
                  component_mesh_edges( model_, surface_, edge );
                if ( !edges.line_edges.empty() || !edges.block_edges.empty() ||
                     edges.surface_edges.size() != 1 )
                {
                    return false;
                }
            }
        }
        const auto ends = mesh_.polygon_edge_vertices( edge );
        return is_collapse_edge_valid( model_, surface_, edge, point ) &&
               !has_degenerated_elements( model_,
                 elements_after_collapse_edge( model_, surface_, edge, point ) ) &&
               keeps_surface_triangles_oriented( model_,
                 model_.unique_vertex( { surface_.component_id(), ends[0] } ),
                 point,
                 model_.unique_vertex( { surface_.component_id(), ends[1] } ),
                 nearby_.get() ) &&
               !has_pinched_end( edge );
    }

    // Looks at each surface that holds the edge, since a collapse takes the edge out of all of
    // them and any of them may refuse. Triangles that earlier edits replaced are passed over.
    template< typename Model >
    bool SurfaceRelaxer< Model >::has_pinched_end( const PolygonEdge& edge ) const
    {
        for ( const auto& [id, edges] :
              component_mesh_edges( model_, surface_, edge ).surface_edges )
        {
            auto& editor = modifier_.surface_modifier( model_.surface( id ) );
            for ( const auto& surface_edge : edges )
            {
                if ( editor.is_triangle_active( surface_edge.polygon_id ) &&
                     editor.is_collapse_edge_end_pinched( surface_edge ) )
                {
                    return true;
                }
            }
        }
        return false;
    }

    /// Whether the vertex is off the mesh border and held by this surface
    /// alone.
    template< typename Model >
    bool SurfaceRelaxer< Model >::is_inner_vertex( index_t vertex ) const
    {
        if ( mesh_.is_vertex_on_border( vertex ) )
        {
            return false;
        }
        const auto unique =
          model_.unique_vertex( { surface_.component_id(), vertex } );
        // A unique vertex with a single mesh vertex is shared with no line, corner, block or other
        // surface.
        return unique != NO_ID &&
               model_.component_mesh_vertices( unique ).size() == 1;
    }

    /// A collapse of an inner vertex of this surface alone onto a vertex
    /// that lines, corners or other surfaces hold too: the kept vertex does
    /// not move, so only this surface's triangles change. Besides the checks
    /// of any collapse, it must raise the smallest quality around the
    /// removed vertex.
    template< typename Model >
    bool SurfaceRelaxer< Model >::is_collapse_onto_border_acceptable(
      const PolygonEdge& edge ) const
    {
        const auto ends = mesh_.polygon_edge_vertices( edge );
        if ( !is_inner_vertex( ends[0] ) || is_held( ends[1] ) )
        {
            return false;
        }
        const auto removed =
          model_.unique_vertex( { surface_.component_id(), ends[0] } );
        const auto& point = mesh_.point( ends[1] );
        // Tests this mesh alone, where is_collapse_acceptable tests the model: the kept vertex
        // stays in place and the removed one belongs to no other component.
        if ( !is_collapse_edge_valid( mesh_, edge, point ) )
        {
            return false;
        }
        // Starts from 1, the best quality there is. Triangles of unknown quality do not count
        // here: std::min keeps its first argument when the comparison with a NaN is false. Among
        // the new triangles, by contrast, one of them refuses the collapse.
        double before{ 1 };
        for ( const auto& polygon : mesh_.polygons_around_vertex( ends[0] ) )
        {
            before = std::min( before,
                               quarn::detail::triangle_quality( triangle_points(
                                 mesh_, polygon.polygon_id ) ) );
        }
        double after{ 1 };
        for ( const auto& triangle :
              triangles_after_collapse_edge( mesh_, edge, point ) )
        {
            const auto quality = quarn::detail::triangle_quality(
              triangle_points( triangle.triangle ) );
            if ( std::isnan( quality ) )
            {
                return false;
            }
            after = std::min( after, quality );
        }
        // Strictly better: a worst quality of 0.3 before must rise above 0.3. Being plain
        // arithmetic, this comparison comes before the tests that read the model.
        return after > before &&
               !has_degenerated_elements( model_,
                 elements_after_collapse_edge( model_, surface_, edge, point ) ) &&
               keeps_surface_triangles_oriented( model_, removed, point,
                 model_.unique_vertex( { surface_.component_id(), ends[1] } ),
                 nearby_.get() ) &&
               !has_pinched_end( edge );
    }

    template< typename Model >
    void SurfaceRelaxer< Model >::collapse_towards(
      const PolygonEdge& edge, index_t other )
    {
        // A copy, since the collapse changes the mesh that the point is read from.
        const auto target = mesh_.point( other );
        const auto info = modifier_.collapse_edge( surface_, edge, target );
        // Neither end survives a collapse: a new vertex replaces both, and its index is read from
        // the returned mapping.
        const auto vertex =
          info.surfaces.at( surface_.id() ).at( 0 ).vertex_mapping.new_element;
        // The new vertex stands where `other` stood, so it takes over its flag. Without this, a
        // vertex pulled onto a line could later be moved off it.
        fixed_->set_value( vertex, fixed_->value( other ) );
        push_vertex( vertex );
        // The triangles around the new vertex have new shapes and its neighbours may have other
        // fans, so all of them are queued again.
        for ( const auto& polygon : mesh_.polygons_around_vertex( vertex ) )
        {
            push_vertex(
              mesh_.polygon_vertex( next_triangle_corner( polygon ) ) );
            push_triangle( polygon.polygon_id );
        }
        // The index of `other` has no triangles left; the flag makes its remaining queue entries
        // do nothing. vertex_entry does the same for the other end.
        fixed_->set_value( other, true );
    }

    template< typename Model >
    void SurfaceRelaxer< Model >::vertex_entry( std::uint64_t entry )
    {
        const auto vertex = entry_element( entry );
        // Skips entries replaced by a later push, vertices that must stay on their line or corner
        // or were collapsed away, and those held for the second pass.
        if ( vertex_stamp_->value( vertex ) != entry_stamp( entry ) ||
             fixed_->value( vertex ) || is_held( vertex ) )
        {
            return;
        }
        const auto polygons = mesh_.polygons_around_vertex( vertex );
        if ( polygons.empty() )
        {
            return;
        }
        // Collapses are tried before moves, as a vertex that goes away need not be placed. After a
        // success `polygons` describes a fan that is gone and must not be used again.
        if ( try_collapses( vertex, polygons ) )
        {
            fixed_->set_value( vertex, true );
            return;
        }
        try_move( vertex, polygons );
    }

    // Tries to remove the vertex for one of two reasons: it has too few triangles around it, or
    // one of its edges is too short for the metric. Stops at the first collapse that succeeds,
    // since the fan no longer exists afterwards.
    template< typename Model >
    bool SurfaceRelaxer< Model >::try_collapses(
      index_t vertex, const PolygonsAroundVertex& polygons )
    {
        const auto valence = polygons.size();
        const auto try_entry = [this]( const PolygonVertex& polygon ) {
            // The edge numbered like the vertex's own corner starts at the vertex. The removed
            // vertex is therefore end 0 and the neighbour it goes to is end 1.
            const PolygonEdge edge{ polygon.polygon_id, polygon.vertex_id };
            const auto other =
              mesh_.polygon_vertex( next_triangle_corner( polygon ) );
            if ( !is_collapse_acceptable( edge, mesh_.point( other ) ) )
            {
                return false;
            }
            collapse_towards( edge, other );
            return true;
        };
        // With three triangles around, one triangle is left whichever edge is collapsed, so trying
        // the first is enough.
        if ( valence == 3 )
        {
            if ( try_entry( polygons.front() ) )
            {
                return true;
            }
        }
        else if ( valence == 4 || valence == 5 )
        {
            for ( const auto& polygon : polygons )
            {
                // Collapsing an edge between inner vertices with m and n triangles around them
                // leaves m + n - 4 around the new one. Two fives give the regular 6, as a four and
                // a six do; a five with a six would give 7, so a five only goes onto another five.
                if ( valence == 5 )
                {
                    const auto other =
                      mesh_.polygon_vertex( next_triangle_corner( polygon ) );
                    if ( mesh_.polygons_around_vertex( other ).size() != 5 )
                    {
                        continue;
                    }
                }
                if ( try_entry( polygon ) )
                {
                    return true;
                }
            }
        }
        if ( !options_.metric )
        {
            return false;
        }
        // An edge is short below half the target size at the vertex: for a metric of 0.2, below
        // 0.1.
        const auto half = 0.5 * options_.metric->get().metric(
                                  mesh_.point( vertex ) );
        absl::InlinedVector< PolygonEdge, 8 > onto_border;
        for ( const auto& polygon : polygons )
        {
            const PolygonEdge edge{ polygon.polygon_id, polygon.vertex_id };
            const Vector< dimension > along{ mesh_.point( vertex ),
              mesh_.point(
                mesh_.polygon_vertex( next_triangle_corner( polygon ) ) ) };
            // The negation also passes over an edge whose length is not a number.
            if ( !( along.length() < half ) )
            {
                continue;
            }
            if ( try_entry( polygon ) )
            {
                return true;
            }
            // Set aside instead of tried at once, so that all short edges get the ordinary
            // collapse first and the fallback can start with the shortest.
            if ( !is_inner_vertex( mesh_.polygon_edge_vertex( edge, 1 ) ) )
            {
                onto_border.push_back( edge );
            }
        }
        // A short edge to a line or corner vertex: the vertex goes onto it,
        // the nearest first (it would otherwise stay beside it). An edge
        // between inner vertices was refused above already.
        std::stable_sort( onto_border.begin(), onto_border.end(),
          [this]( const PolygonEdge& a, const PolygonEdge& b ) {
              return mesh_.edge_length( a ) < mesh_.edge_length( b );
          } );
        for ( const auto& edge : onto_border )
        {
            if ( is_collapse_onto_border_acceptable( edge ) )
            {
                collapse_towards( edge, mesh_.polygon_edge_vertex( edge, 1 ) );
                return true;
            }
        }
        return false;
    }

    // Moves the vertex towards the mean of the places its triangles would choose for it, each the
    // apex of an equilateral triangle on the side facing the vertex. All of this happens in the 2D
    // frame; try_move_in brings the target back onto the mesh. In a regular hexagon each apex
    // falls on the centre, so a vertex there stays.
    template< typename Model >
    void SurfaceRelaxer< Model >::try_move(
      index_t vertex, const PolygonsAroundVertex& polygons )
    {
        if ( !prepare_vertex_frame( vertex, polygons ) )
        {
            return;
        }
        const auto& origin = vertex_frame_point( vertex );
        Point< 2 > sum;
        double distances{ 0 };
        double quality_before{ 1.0 };
        // A triangle of unknown quality is not good.
        bool all_good{ true };
        for ( const auto& polygon : polygons )
        {
            const auto next = next_triangle_corner( polygon );
            const auto u1 = mesh_.polygon_vertex( next );
            const auto u2 =
              mesh_.polygon_vertex( next_triangle_corner( next ) );
            const auto quality = quality_->value( polygon.polygon_id );
            all_good = all_good && quality >= RELAXATION_GOOD_QUALITY;
            // A triangle of unknown quality votes for the present place. It still counts in the
            // mean, so it damps the move, but it does not lower quality_before.
            if ( std::isnan( quality ) )
            {
                sum += origin;
            }
            else
            {
                sum += quarn::detail::equilateral_apex(
                  vertex_frame_point( u1 ), vertex_frame_point( u2 ) );
                quality_before = std::min( quality_before, quality );
            }
            // Only the first neighbour of each triangle is measured: in a closed fan each
            // neighbour is the first one of exactly one triangle.
            distances +=
              Vector< 2 >{ origin, vertex_frame_point( u1 ) }.length();
        }
        const auto count = static_cast< double >( polygons.size() );
        const auto target = sum / count;
        const auto scale = distances / count;
        // The move is compared with the mean edge length, so the thresholds hold at any mesh size.
        // With edges of 0.2, a move of 0.003 gives 0.015: tried when a triangle around is poor,
        // skipped when all are good.
        const auto shift = Vector< 2 >{ origin, target }.length() / scale;
        if ( shift < RELAXATION_MIN_MOVE
             || ( shift < RELAXATION_MIN_MOVE_AMONG_GOOD && all_good ) )
        {
            return;
        }
        // Each triangle is asked whether the target lies in it, and those it lies outside of
        // refuse. If none accepts, because the target leaves the fan or a test fails, the vertex
        // stays where it is.
        for ( const auto& polygon : polygons )
        {
            if ( try_move_in( vertex, polygons, polygon, target, quality_before ) )
            {
                return;
            }
        }
    }

    template< typename Model >
    bool SurfaceRelaxer< Model >::try_move_in( index_t vertex,
                                               const PolygonsAroundVertex& polygons,
                                               const PolygonVertex& polygon,
                                               const Point< 2 >& target,
                                               double quality_before )
    {
        const auto triangle = polygon.polygon_id;
        std::array< index_t, 3 > corners{};
        for ( const local_index_t k : { 0, 1, 2 } )
        {
            corners[k] = mesh_.polygon_vertex( { triangle, k } );
        }
        index_t unique{ NO_ID };
        Point< dimension > moved;
        absl::InlinedVector< double, 10 > qualities;
        try
        {
            // The weights of the target in the flat triangle are applied to the corners of the
            // same triangle in the mesh. The new point therefore lies on the present surface even
            // where that is bent.
            const auto lambda = triangle_barycentric_coordinates(
              target,
              quarn::Triangle< 2 >{ vertex_frame_point( corners[0] ),
                                    vertex_frame_point( corners[1] ),
                                    vertex_frame_point( corners[2] ) } );
            for ( const auto value : lambda )
            {
                // A negative weight puts the target outside this triangle; written as a negation,
                // the test also refuses a weight that is not a number. A target on a shared edge
                // has a weight of 0 and is accepted.
                if ( !( value >= 0 ) )
                {
                    return false;
                }
            }
            // From the first corner along the two edges: a coordinate the
            // three corners share stays exact (a vertex of a planar face
            // stays in its plane).
            const auto& origin = mesh_.point( corners[0] );
            moved = origin +
                    Vector< dimension >{ origin, mesh_.point( corners[1] ) } *
                      lambda[1] +
                    Vector< dimension >{ origin, mesh_.point( corners[2] ) } *
                      lambda[2];
            // The quality test first: it reads this surface alone, and
            // refuses most moves before the model-wide tests. The fan's
            // triangles with the vertex at the moved point, as the move
            // leaves them: their qualities are kept for the queue. One of
            // unknown quality (a side of almost no length) refuses the move.
            double quality_after{ 1.0 };
            for ( const auto& around : polygons )
            {
                auto points = triangle_points( mesh_, around.polygon_id );
                points[around.vertex_id] = moved;
                const auto quality = quarn::detail::triangle_quality( points );
                if ( std::isnan( quality ) )
                {
                    return false;
                }
                qualities.push_back( quality );
                if ( quality < quality_after )
                {
                    quality_after = quality;
                }
            }
            // The worst quality around must rise; an equal one is refused, so the vertex cannot
            // wander between places of equal worth.
            if ( !( quality_after > quality_before ) )
            {
                return false;
            }
            unique = model_.unique_vertex( { surface_.component_id(), vertex } );
            if ( !is_move_point_valid( model_, unique, moved ) )
            {
                return false;
            }
            // NO_ID says that the vertex moves to a free place and is not merged into another. The
            // fan is handed over because it has been collected already.
            if ( !keeps_surface_triangles_oriented(
                   model_, unique, moved, NO_ID, nearby_.get(), &polygons ) )
            {
                return false;
            }
        }
        catch ( const KernovaException& )
        {
            // A test that throws counts as a refusal. The block ends before the edit, so a failure
            // of move_point itself is not swallowed.
            return false;
        }
        // Moves the unique vertex, and with it the mesh vertices that share it, so the copies in
        // other surfaces stay together.
        modifier_.move_point( unique, moved );
        push_vertex( vertex );
        // A move keeps the fan.
        for ( std::size_t i = 0; i < polygons.size(); i++ )
        {
            const auto& around = polygons[i];
            push_vertex(
              mesh_.polygon_vertex( next_triangle_corner( around ) ) );
            // One quality was stored per polygon in fan order, with the vertex already at its new
            // place, so entry i is the present quality of this triangle.
            push_triangle( around.polygon_id, qualities[i] );
        }
        return true;
    }

    // The base class makes its attributes first, then the frame is added. A frame entry is scratch
    // space: it means something only for the vertex prepared last and its neighbours.
    BRepSurfaceRelaxer::BRepSurfaceRelaxer(
      const BRep& model,
      BRepGeometricModifier& modifier,
      const Surface< 3 >& surface,
      const SurfaceRelaxerOptions< 3 >& options )
      : SurfaceRelaxer( model, modifier, surface, options ),
        frame_( mesh()
                  .vertex_attribute_manager()
                  .find_or_create_attribute< VariableAttribute, Point< 2 > >(
                    RELAXATION_FRAME, Point< 2 >{} ) )
    {
    }

    BRepSurfaceRelaxer::~BRepSurfaceRelaxer()
    {
        mesh().vertex_attribute_manager().delete_attribute( RELAXATION_FRAME );
    }

    // Lays the fan out flat around the vertex: the vertex goes to the origin, and each neighbour
    // keeps its true distance while its direction is projected along the mean normal. The
    // coordinates overwrite those of earlier vertices, so vertex_frame_point has to be read before
    // another vertex is prepared. Returns false, and the vertex stays, when no mean normal exists.
    bool BRepSurfaceRelaxer::prepare_vertex_frame(
      index_t vertex, const PolygonsAroundVertex& polygons )
    {
        // The sum of the unit normals around, as the mesh's vertex normal.
        Vector< 3 > sum;
        bool found{ false };
        for ( const auto& corner : polygons )
        {
            if ( const auto& around = triangle_normal( corner.polygon_id ) )
            {
                sum = sum + *around;
                found = true;
            }
        }
        const auto sum_length = sum.length();
        // Either no triangle around has a normal, or the normals cancel out, as on a sharp fold.
        if ( !found || sum_length <= DIVISION_EPSILON )
        {
            return false;
        }
        const auto normal = sum / sum_length;
        const auto& origin = mesh().point( vertex );
        const Vector< 3 > n{ normal };
        // With this constant, the plane through the vertex is the set of points p with n.p +
        // constant = 0.
        const auto constant = -n.dot( Vector< 3 >{ origin } );
        // Finds a point of the plane by setting two coordinates to `other` and solving for the
        // third, along an axis on which the normal is not almost zero. For n = (0, 0, 1) and
        // constant -2 that is the z axis, and the point is (other, other, 2).
        const auto reference = [&n, constant]( double other ) {
            for ( const local_index_t i : { 0, 1, 2 } )
            {
                if ( std::abs( n.value( i ) ) > 1e-6 )
                {
                    const local_index_t j = ( i + 1 ) % 3;
                    const local_index_t k = ( i + 2 ) % 3;
                    Point< 3 > q;
                    q.set_value( j, other );
                    q.set_value( k, other );
                    q.set_value( i, -( constant + other * n.value( j ) +
                                       other * n.value( k ) ) /
                                      n.value( i ) );
                    return q;
                }
            }
            // A unit normal has a component of at least 0.57, so the loop returns unless the
            // normal is not a number.
            throw KernovaException( "[Point::operator/] Cannot divide Point "
                                    "by something close to zero" );
        };
        // Any direction within the plane serves as first axis, so the one towards the reference
        // point is taken.
        Vector< 3 > axis{ origin, reference( 1 ) };
        if ( !( axis.length() > DIVISION_EPSILON ) )
        {
            // A vertex sitting on the usual reference point.
            axis = Vector< 3 >{ origin, reference( -1 ) };
        }
        const auto e1 = unit( axis );
        // n and e1 are unit vectors at right angles, so e2 has length 1 as well. Seen against n,
        // the fan turns in the frame as it does on the surface, which equilateral_apex needs to
        // put its apex on the vertex's side.
        const auto e2 = n.cross( e1 );
        frame_->set_value( vertex, Point< 2 >{} );
        for ( const auto& polygon : polygons )
        {
            const auto next =
              mesh().polygon_vertex( next_triangle_corner( polygon ) );
            const Vector< 3 > edge{ origin, mesh().point( next ) };
            const auto distance = edge.length();
            // The part along n is removed and only the direction of the rest is kept. With n along
            // z, the edge (3, 0, 4) has direction (1, 0, 0) and length 5, so the neighbour is
            // placed 5 away, not 3.
            const auto in_plane = unit( edge - n * edge.dot( n ) );
            frame_->set_value(
              next, Point< 2 >{ { e1.dot( in_plane ) * distance,
                                  e2.dot( in_plane ) * distance } } );
        }
        return true;
    }

    const Point< 2 >& BRepSurfaceRelaxer::vertex_frame_point(
      index_t vertex ) const
    {
        return frame_->value( vertex );
    }

    // Decides, where two triangles meet at a fold, whether the other diagonal follows the surface
    // around them about as well as the present one. Without this test a swap could cut across a
    // ridge to gain quality.
    bool BRepSurfaceRelaxer::is_swap_neighbourhood_valid(
      const EdgeSwapCandidate& candidate ) const
    {
        try
        {
            const auto t1 = candidate.t1[2].edge.polygon_id;
            const auto t2 = candidate.t2[2].edge.polygon_id;
            const auto& g1 = triangle_normal( t1 );
            // Without a normal there is nothing to compare, so the swap is left to the other
            // tests.
            if ( !g1 )
            {
                return true;
            }
            const auto& g2 = triangle_normal( t2 );
            // A cosine above 0.9 is a bend of less than about 26 degrees: the pair is flat enough
            // for either diagonal.
            if ( !g2 || g1->dot( *g2 ) > 0.9 )
            {
                return true;
            }
            const auto& a = candidate.t1[2].point;
            const auto& b = candidate.t2[2].point;
            const auto& c = candidate.t1[0].point;
            const auto& d = candidate.t2[0].point;
            // The corners are taken in the turning order of the old triangles, (a, d, c) and (b,
            // c, d), so the new normals face the same side as the old ones.
            const auto new1 = unit(
              Vector< 3 >{ a, d }.cross( Vector< 3 >{ a, c } ) );
            const auto new2 = unit(
              Vector< 3 >{ b, c }.cross( Vector< 3 >{ b, d } ) );
            // The new triangles would face more than 90 degrees apart, a sharper fold than is
            // accepted anywhere.
            if ( new1.dot( new2 ) < 0 )
            {
                return false;
            }
            const auto normal_of = [this]( index_t triangle ) -> const auto& {
                return triangle_normal( triangle );
            };
            const auto around_a = average_normal_excluding(
              mesh(), candidate.t1[2].vertex, t1, t2, normal_of );
            const auto around_b = average_normal_excluding(
              mesh(), candidate.t2[2].vertex, t1, t2, normal_of );
            if ( !around_a || !around_b )
            {
                return false;
            }
            // At one of the two ends there are no other triangles with a normal, so no
            // surroundings to disagree with.
            if ( around_a->second == 0 || around_b->second == 0 )
            {
                return true;
            }
            const auto& m_a = around_a->first;
            const auto& m_b = around_b->first;
            const auto current = std::min( { g1->dot( m_b ), g1->dot( m_a ),
                                             g2->dot( m_b ), g2->dot( m_a ) } );
            // Both old triangles touch a and b, hence four products above. Of the new ones, the
            // first touches only a and the second only b, hence two here.
            const auto swapped = std::min( m_b.dot( new2 ), m_a.dot( new1 ) );
            // The worst agreement may drop by at most 0.1: from 0.8, a drop to 0.75 is accepted
            // and one to 0.65 refused.
            return !( current - 0.1 > swapped );
        }
        catch ( const KernovaException& )
        {
            return false;
        }
    }

    // The only way to a section relaxer from outside, as its class has internal linkage.
    std::unique_ptr< SurfaceRelaxer< Section > > make_section_surface_relaxer(
      const Section& model,
      SectionGeometricModifier& modifier,
      const Surface< 2 >& surface,
      const SurfaceRelaxerOptions< 2 >& options )
    {
        return std::make_unique< SectionSurfaceRelaxer >(
          model, modifier, surface, options );
    }

    // The member templates are defined in this source, so other sources can link only against the
    // models instantiated here.
    template class SurfaceRelaxer< BRep >;
    template class SurfaceRelaxer< Section >;
} // namespace quarn::internal

namespace quarn
{
    void relax_surfaces( const BRep& model,
                         BRepGeometricModifier& modifier,
                         const SurfaceRelaxerOptions< 3 >& options )
    {
        // Listing all surfaces is what lets a BRep with more than one of them take the
        // side-by-side path.
        const auto ids = all_surfaces( model );
        relax_surfaces( model, modifier, options, ids );
    }

    void relax_surfaces( const BRep& model,
                         BRepGeometricModifier& modifier,
                         const SurfaceRelaxerOptions< 3 >& options,
                         absl::Span< const uuid > surfaces )
    {
        relax_listed_surfaces( model, modifier, options, surfaces );
    }

    void relax_surfaces( const Section& model,
                         SectionGeometricModifier& modifier,
                         const SurfaceRelaxerOptions< 2 >& options )
    {
        const auto ids = all_surfaces( model );
        relax_surfaces( model, modifier, options, ids );
    }

    void relax_surfaces( const Section& model,
                         SectionGeometricModifier& modifier,
                         const SurfaceRelaxerOptions< 2 >& options,
                         absl::Span< const uuid > surfaces )
    {
        relax_listed_surfaces( model, modifier, options, surfaces );
    }
} // namespace quarn

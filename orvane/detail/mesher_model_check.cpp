/*
 * Checks a model after it is built from the inputs and after it is remeshed, and turns the
 * problems found into an exception. For a remeshed model, the checker class looks in turn at
 * unique vertex copies, at the surfaces' edges, borders and orientation, and at intersections.
 * Parallel tasks each fill their own lists, which are merged in index order, so the report does
 * not depend on the timing of threads. A separate search compares the input vertices with the
 * remeshed ones to find lost parts. Finding and raising are separate steps, so a caller can read
 * the problems without an exception.
 */
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <explicit/detail/explicit_model_check.h>
#include <kernova/async/parallel_for.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/geometry/exact_predicates.h>
#include <kernova/geometry/vector.h>
#include <kernova/inspector/brep_inspection.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/geometry/distance.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <kernova/spatial/nn_search.h>
#include <optional>
#include <orvane/detail/mesher_model_check.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
    /// The last check of a remeshed model: what is wrong, each naming its
    /// components (empty for a sound model).
    class MesherLastCheck
    {
    public:
        /// Problems of one part of the check and the points of the
        /// elements they name.
        struct Found
        {
            // The two lists do not match index by index: a single problem can add several points,
            // such as the two ends of a border edge.
            std::vector< std::string > problems;
            std::vector< quarn::Point< 3 > > places;
        };

        /// Problems listed in the refusal; the others are counted.
        static constexpr std::size_t NB_LISTED{ 5 };

        explicit MesherLastCheck( const quarn::BRep& model ) : model_( model ) {}

        // Moves the gathered lists out of the checker, so call it once on a fresh object.
        quarn_orvane::detail::RemeshedModelProblems problems()
        {
            check_copies();
            check_surfaces();
            // Must run before the return statement moves the lists out, since it appends to them.
            const auto has_crossings = check_intersections();
            return { std::move( problems_ ), std::move( places_ ), has_crossings, {} };
        }

        /// What the remeshing cannot mend: surfaces laid over themselves.
        std::vector< std::string > built_problems() const
        {
            Found found;
            for ( const auto& surface : model_.surfaces() )
            {
                check_edge_uses( surface, found );
            }
            // The move is written out because a member of a local object is not moved implicitly
            // on return.
            return std::move( found.problems );
        }

    private:
        /// In fixed blocks of unique vertices side by side, listed in
        /// their order.
        void check_copies()
        {
            // The number of blocks is fixed, so the split does not depend on how many threads run.
            // Each block writes to its own entry of the list, which needs no lock.
            constexpr quarn::index_t NB_BLOCKS{ 64 };
            const auto nb = model_.nb_unique_vertices();
            std::vector< Found > found( NB_BLOCKS );
            quarn::async::parallel_for( 0, NB_BLOCKS, 1,
              [&]( quarn::index_t block ) {
                  // The product is widened to 64 bits before the division so that it cannot wrap
                  // in a narrower index type. With 100 vertices, block 1 runs from 100 * 1 / 64 =
                  // 1 up to, but not including, 100 * 2 / 64 = 3. With fewer vertices than blocks,
                  // some blocks are empty.
                  const auto first = static_cast< quarn::index_t >(
                    static_cast< std::uint64_t >( nb ) * block / NB_BLOCKS );
                  const auto last = static_cast< quarn::index_t >(
                    static_cast< std::uint64_t >( nb ) * ( block + 1 ) /
                    NB_BLOCKS );
                  for ( auto u = first; u < last; u++ )
                  {
                      check_copies( u, found[block] );
                  }
              } );
            for ( auto& block : found )
            {
                add( block );
            }
        }

        // Writes only to the lists it is given, not to the members, because the blocks call it
        // side by side.
        void check_copies( quarn::index_t u, Found& found ) const
        {
            if ( const auto apart = quarn::unique_vertex_copies_apart( model_, u ) )
            {
                found.places.push_back( apart->first_point );
                found.places.push_back( apart->other_point );
                found.problems.push_back( quarn::detail::concatenate(
                  "unique vertex ", u, " is at ", apart->first_point.string(), " in ",
                  apart->first.component_id.string(), " and at ",
                  apart->other_point.string(), " in ", apart->other.component_id.string() ) );
            }
        }

        // Puts the smaller unique vertex first, so an edge is the same key whichever way it is
        // walked: 9 to 4 and 4 to 9 both give {4, 9}. This lets edges of lines and of surfaces be
        // compared.
        std::array< quarn::index_t, 2 > unique_edge( const quarn::ComponentID& id,
                                                     quarn::index_t from,
                                                     quarn::index_t to ) const
        {
            const auto a = model_.unique_vertex( { id, from } );
            const auto b = model_.unique_vertex( { id, to } );
            return { std::min( a, b ), std::max( a, b ) };
        }

        /// An edge of a surface bounds one polygon on each side at most:
        /// counted by the unique vertices of its ends, so that the two sides
        /// of an internal line count once each.
        /// The surfaces one by one side by side, their problems listed as
        /// one pass over all surfaces per check would list them.
        void check_surfaces()
        {
            // The parallel loop needs access by index, so the surfaces are first listed by
            // pointer.
            std::vector< const quarn::Surface< 3 >* > surfaces;
            for ( const auto& surface : model_.surfaces() )
            {
                surfaces.push_back( &surface );
            }
            // Built once before the parallel loop, whose tasks only read it.
            const auto line_edges = model_line_edges();
            // Scales with the model: a bounding box diagonal of 2000 gives a tolerance of 0.002.
            const auto tolerance =
              1e-6 * model_.bounding_box().diagonal().length();
            // One entry per surface with one slot per check: edge uses, borders, orientation.
            std::vector< std::array< Found, 3 > > found( surfaces.size() );
            quarn::async::parallel_for( 0,
              static_cast< quarn::index_t >( surfaces.size() ), 1,
              [&]( quarn::index_t s ) {
                  check_edge_uses( *surfaces[s], found[s][0] );
                  check_borders( *surfaces[s], line_edges, found[s][1] );
                  check_orientation( *surfaces[s], tolerance, found[s][2] );
              } );
            // The check is the outer loop, so with surfaces A and B the list holds the edge uses
            // of A and B, then the borders of A and B, then their orientations.
            for ( std::size_t check = 0; check < 3; check++ )
            {
                for ( auto& lists : found )
                {
                    add( lists[check] );
                }
            }
        }

        /// An edge of a surface bounds one polygon on each side at most:
        /// counted by the unique vertices of its ends, so that the two sides
        /// of an internal line count once each.
        void check_edge_uses( const quarn::Surface< 3 >& surface, Found& found ) const
        {
            for ( const auto& edge :
                  quarn::detail::surface_edges_bounding_more_than_two_polygons(
                    model_, surface ) )
            {
                // Adds each copy of the two ends within this surface, so an end lying on an
                // internal line can give several points.
                for ( const auto end : edge )
                {
                    for ( const auto vertex :
                          model_.component_mesh_vertices( end, surface.id() ) )
                    {
                        found.places.push_back( surface.mesh().point( vertex ) );
                    }
                }
                found.problems.push_back( quarn::detail::concatenate(
                  "the edge of unique vertices ", edge[0], " and ", edge[1],
                  " of surface ", surface.id().string(),
                  " bounds more than two polygons" ) );
            }
        }

        // The edges of all lines as sorted pairs of unique vertices, the form in which the borders
        // of surfaces are looked up.
        absl::flat_hash_set< std::array< quarn::index_t, 2 > > model_line_edges() const
        {
            absl::flat_hash_set< std::array< quarn::index_t, 2 > > line_edges;
            for ( const auto& line : model_.lines() )
            {
                const auto& mesh = line.mesh();
                for ( quarn::index_t e = 0; e < mesh.nb_edges(); e++ )
                {
                    const auto& ends = mesh.edge_vertices( e );
                    line_edges.insert( unique_edge( line.component_id(), ends[0], ends[1] ) );
                }
            }
            return line_edges;
        }

        // Matches by unique vertices, not by position. If a line runs through vertices 3, 5 and 8,
        // the set holds {3, 5} and {5, 8}, and a border edge straight from 3 to 8 is reported even
        // when it lies along the line.
        void check_borders(
          const quarn::Surface< 3 >& surface,
          const absl::flat_hash_set< std::array< quarn::index_t, 2 > >& line_edges,
          Found& found ) const
        {
            const auto& mesh = surface.mesh();
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for ( quarn::local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                {
                    if ( !mesh.is_edge_on_border( { p, e } ) )
                    {
                        continue;
                    }
                    const auto ends = mesh.polygon_edge_vertices( { p, e } );
                    if ( !line_edges.contains(
                           unique_edge( surface.component_id(), ends[0], ends[1] ) ) )
                    {
                        found.places.push_back( mesh.point( ends[0] ) );
                        found.places.push_back( mesh.point( ends[1] ) );
                        found.problems.push_back( quarn::detail::concatenate(
                          "border edge ", e, " of polygon ", p, " of surface ",
                          surface.id().string(), " lies on no line edge" ) );
                    }
                }
            }
        }

        /// Exact orientation of each triangle against the plane of a flat
        /// surface; in a curved one, a triangle facing against every
        /// neighbour (normals more than 90 degrees apart) is turned over.
        static void check_orientation( const quarn::Surface< 3 >& surface,
                                       double tolerance,
                                       Found& found )
        {
            const auto& mesh = surface.mesh();
            // An empty mesh has nothing to orient, and the plane search below reads point 0, which
            // would not exist.
            if ( mesh.nb_polygons() == 0 )
            {
                return;
            }
            const auto plane = surface_plane( mesh, tolerance );
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                // With a plane, each polygon is compared with the plane alone; without one, only
                // with its direct neighbours.
                if ( plane ? !faces_plane( mesh, p, *plane )
                           : faces_against_neighbours( mesh, p ) )
                {
                    add_polygon_places( mesh, p, found.places );
                    found.problems.push_back( quarn::detail::concatenate(
                      "polygon ", p, " of surface ", surface.id().string(),
                      " faces against its surface" ) );
                }
            }
        }

        // Takes the plane of the first three vertices. The result is empty when they give no
        // normal, and callers must test for that.
        static std::optional< quarn::Vector< 3 > > polygon_normal(
          const quarn::SurfaceMesh< 3 >& mesh,
          quarn::index_t polygon )
        {
            const auto vertices = mesh.polygon_vertices( polygon );
            return quarn::Triangle< 3 >{ mesh.point( vertices[0] ),
                                         mesh.point( vertices[1] ),
                                         mesh.point( vertices[2] ) }
              .normal();
        }

        struct SurfacePlane
        {
            // The coordinate dropped when the polygons are projected, with the sign, 1 or -1, that
            // each projected triangle must have.
            quarn::local_index_t axis;
            int sign;
        };

        /// The dominant axis and its sign of the plane of a surface whose
        /// vertices all lie within the tolerance of it.
        static std::optional< SurfacePlane > surface_plane(
          const quarn::SurfaceMesh< 3 >& mesh, double tolerance )
        {
            // Adds up cross products, whose lengths are twice the triangle areas, so large
            // triangles weigh more and a few turned over ones do not flip the result. Nine equal
            // triangles facing up and one facing down still sum to eight facing up.
            quarn::Vector< 3 > sum;
            for ( quarn::index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                const auto vertices = mesh.polygon_vertices( p );
                // Cuts the polygon into a fan around vertex 0: a quadrangle gives (0, 1, 2) and
                // (0, 2, 3).
                for ( std::size_t v = 1; v + 1 < vertices.size(); v++ )
                {
                    sum = sum + quarn::Vector< 3 >{ mesh.point( vertices[0] ),
                                                    mesh.point( vertices[v] ) }
                                  .cross( { mesh.point( vertices[0] ),
                                            mesh.point( vertices[v + 1] ) } );
                }
            }
            // The sum can vanish for a closed surface, whose sides cancel out; no plane is then
            // given. Written as a negation so that a NaN length ends here as well.
            if ( !( sum.length() > 0 ) )
            {
                return std::nullopt;
            }
            const auto normal = sum / sum.length();
            // Any vertex would do as the origin, since all of them must lie within the tolerance
            // of the plane through it.
            const quarn::Vector< 3 > origin{ mesh.point( 0 ) };
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                if ( std::fabs( ( quarn::Vector< 3 >{ mesh.point( v ) } - origin ).dot( normal ) ) >
                     tolerance )
                {
                    return std::nullopt;
                }
            }
            // A normal of (0.2, -0.9, 0.3) gives axis 1 and sign -1.
            SurfacePlane plane{ 0, 0 };
            for ( quarn::local_index_t c = 1; c < 3; c++ )
            {
                if ( std::fabs( normal.value( c ) ) > std::fabs( normal.value( plane.axis ) ) )
                {
                    plane.axis = c;
                }
            }
            plane.sign = normal.value( plane.axis ) > 0 ? 1 : -1;
            return plane;
        }

        static bool faces_plane( const quarn::SurfaceMesh< 3 >& mesh,
                                 quarn::index_t polygon,
                                 const SurfacePlane& plane )
        {
            const auto vertices = mesh.polygon_vertices( polygon );
            for ( std::size_t v = 1; v + 1 < vertices.size(); v++ )
            {
                // Compares exact signs, so a triangle that is flat in the projection gives 0 and
                // is reported like one that is turned over. In a polygon with more sides, one bad
                // triangle of the fan is enough.
                if ( quarn::detail::orient2d( mesh.point( vertices[0] ), mesh.point( vertices[v] ),
                                              mesh.point( vertices[v + 1] ), plane.axis ) !=
                     plane.sign )
                {
                    return false;
                }
            }
            return true;
        }

        static bool faces_against_neighbours( const quarn::SurfaceMesh< 3 >& mesh,
                                              quarn::index_t polygon )
        {
            const auto normal = polygon_normal( mesh, polygon );
            // Without a normal there is no direction to judge, so the polygon is not reported by
            // this test.
            if ( !normal )
            {
                return false;
            }
            quarn::index_t nb_neighbours{ 0 };
            for ( quarn::local_index_t e = 0; e < mesh.nb_polygon_edges( polygon ); e++ )
            {
                const auto adjacent = mesh.polygon_adjacent( { polygon, e } );
                if ( !adjacent )
                {
                    continue;
                }
                const auto other = polygon_normal( mesh, *adjacent );
                // One neighbour at 90 degrees or less clears the polygon. Neighbours without a
                // normal neither clear it nor count against it.
                if ( other && normal->dot( *other ) >= 0 )
                {
                    return false;
                }
                nb_neighbours += other ? 1 : 0;
            }
            // At least two opposed neighbours are needed. With a single one, the two polygons
            // would oppose each other, and nothing would tell which of them is turned over.
            return nb_neighbours > 1;
        }

        /// Whether two surface polygons meet off the vertices they share.
        bool check_intersections()
        {
            const quarn::ModelMeshesIntersections< quarn::BRep > inspector{ model_ };
            if ( !inspector.model_has_intersecting_surfaces() )
            {
                return false;
            }
            auto intersections = inspector.intersecting_surfaces_elements();
            // Each issue is a pair of polygons, and the corners of both are added. This writes
            // straight to the members, which is possible because it runs after the parallel checks
            // have ended.
            for ( const auto& pair : intersections.issues )
            {
                for ( const auto& element : { pair.first, pair.second } )
                {
                    add_polygon_places(
                      model_.surface( element.component_id.id() ).mesh(), element.element_id,
                      places_ );
                }
            }
            for ( auto& message : intersections.messages )
            {
                problems_.push_back( std::move( message ) );
            }
            return true;
        }

        static void add_polygon_places( const quarn::SurfaceMesh< 3 >& mesh,
                                        quarn::index_t polygon,
                                        std::vector< quarn::Point< 3 > >& places )
        {
            for ( const auto vertex : mesh.polygon_vertices( polygon ) )
            {
                places.push_back( mesh.point( vertex ) );
            }
        }

        // Moves the texts but copies the points, so a list should be added only once: its strings
        // are left in an unspecified state.
        void add( Found& found )
        {
            for ( auto& problem : found.problems )
            {
                problems_.push_back( std::move( problem ) );
            }
            places_.insert( places_.end(), found.places.begin(), found.places.end() );
        }

        // A reference, not a copy: the model must outlive the checker.
        const quarn::BRep& model_;
        std::vector< std::string > problems_;
        std::vector< quarn::Point< 3 > > places_;
    };

    // Returns quietly when the list is empty. Otherwise it throws one exception that gives the
    // total count and the first few problems.
    void raise_mesher_model_problems( const char* model_name,
                                      const std::vector< std::string >& problems )
    {
        if ( problems.empty() )
        {
            return;
        }
        std::string listed;
        // With 7 problems, the message counts 7, lists the first 5 separated by semicolons, and
        // ends with "; ...". With 2, it lists both and adds no dots.
        for ( std::size_t p = 0; p < std::min( problems.size(), MesherLastCheck::NB_LISTED ); p++ )
        {
            listed += p == 0 ? "" : "; ";
            listed += problems[p];
        }
        throw quarn::KernovaException(
          "[Mesher] The ", model_name, " is not sound (", problems.size(),
          " problems): ", listed,
          problems.size() > MesherLastCheck::NB_LISTED ? "; ..." : "" );
    }
} // namespace

namespace quarn_orvane::detail
{
    RemeshedModelProblems remeshed_model_problems( const quarn::BRep& model )
    {
        return MesherLastCheck{ model }.problems();
    }

    // Works in two passes over each input: the first marks the vertices with no remeshed vertex
    // within reach, the second gathers the triangles around them. An input gives at most one
    // problem, however many vertices it lost.
    RemeshedModelProblems lost_input_problems(
      const quarn::BRep& model,
      absl::Span< const std::unique_ptr< quarn::TriangulatedSurface< 3 > > > inputs,
      const quarn::BoundingBox< 3 >& box,
      double target )
    {
        const auto reach = LOST_INPUT_REACH * target;
        std::vector< quarn::Point< 3 > > remeshed;
        for ( const auto& surface : model.surfaces() )
        {
            const auto& mesh = surface.mesh();
            for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                remeshed.push_back( mesh.point( v ) );
            }
        }
        // Takes over the points of all surfaces together, so an input vertex counts as kept when
        // any surface comes near it, not only the one made from its input.
        const quarn::NNSearch< 3 > search{ std::move( remeshed ) };
        const auto is_kept = [&search, reach]( const quarn::Point< 3 >& point ) {
            // The count is tested first, so an empty search is never asked for a neighbour. A
            // model without surface points keeps nothing, and each input vertex that is in the box
            // and used by a triangle is then lost.
            return search.nb_points() > 0 &&
                   quarn::point_point_distance(
                     search.point( search.closest_neighbor( point ) ), point ) <= reach;
        };
        RemeshedModelProblems found;
        for ( const auto& input : inputs )
        {
            quarn::index_t nb_lost{ 0 };
            quarn::index_t first{ quarn::NO_ID };
            std::vector< bool > lost( input->nb_vertices(), false );
            for ( quarn::index_t v = 0; v < input->nb_vertices(); v++ )
            {
                const auto& point = input->point( v );
                // Vertices used by no triangle or lying outside the box are passed over: their
                // absence from the remeshed model is not counted as a loss.
                if ( input->is_vertex_isolated( v ) || !box.contains( point ) ||
                     is_kept( point ) )
                {
                    continue;
                }
                // The old value is compared, so only the first lost vertex is remembered, to be
                // named in the message.
                if ( nb_lost++ == 0 )
                {
                    first = v;
                }
                lost[v] = true;
                found.places.push_back( point );
            }
            // Leaves before the second search is built, which would otherwise hold no point to
            // compare with.
            if ( nb_lost == 0 )
            {
                continue;
            }
            // The kept vertices next to the lost ones border the part: the
            // remeshing that lost it collapsed it there too.
            std::vector< quarn::Point< 3 > > lost_points;
            for ( quarn::index_t v = 0; v < input->nb_vertices(); v++ )
            {
                if ( lost[v] )
                {
                    lost_points.push_back( input->point( v ) );
                }
            }
            const quarn::NNSearch< 3 > lost_search{ std::move( lost_points ) };
            // True for a lost vertex and for a kept one within the same reach of a lost one. The
            // flag is read first, which spares the search for lost vertices.
            const auto near_lost = [&]( quarn::index_t v ) {
                return lost[v] ||
                       quarn::point_point_distance(
                         lost_search.point( lost_search.closest_neighbor( input->point( v ) ) ),
                         input->point( v ) ) <= reach;
            };
            for ( quarn::index_t t = 0; t < input->nb_polygons(); t++ )
            {
                const auto vertices = input->polygon_vertices( t );
                // One corner near the loss is enough, so the list also takes in triangles around
                // the lost part and not just those wholly inside it.
                if ( near_lost( vertices[0] ) || near_lost( vertices[1] ) ||
                     near_lost( vertices[2] ) )
                {
                    found.lost_triangles.push_back( { input->point( vertices[0] ),
                                                      input->point( vertices[1] ),
                                                      input->point( vertices[2] ) } );
                }
            }
            // The first lost vertex is named and the others counted: with 4 lost, the text says
            // "and 3 more".
            found.problems.push_back( quarn::detail::concatenate(
              "vertex ", first, " of input surface ", input->id().string(), " at ",
              input->point( first ).string(), " and ", nb_lost - 1,
              " more lie farther than ", LOST_INPUT_REACH,
              " x the target from every remeshed vertex (a part thinner than "
              "the target the remeshing lost)" ) );
        }
        return found;
    }

    void raise_remeshed_model_problems( const RemeshedModelProblems& problems )
    {
        raise_mesher_model_problems( "remeshed model", problems.problems );
    }

    // Finds and raises in one call, for callers that do not need the places or the lost triangles.
    void check_remeshed_model( const quarn::BRep& model )
    {
        raise_remeshed_model_problems( remeshed_model_problems( model ) );
    }

    // Looks only at edges bounding more than two polygons; borders, orientation and intersections
    // are not looked at here.
    void check_built_model( const quarn::BRep& model )
    {
        raise_mesher_model_problems(
          "model built from the inputs", MesherLastCheck{ model }.built_problems() );
    }

    void check_built_inputs(
      const quarn::ModelGenericMapping& mapping,
      absl::Span< const std::unique_ptr< quarn::TriangulatedSurface< 3 > > > inputs )
    {
        const auto type = quarn::Surface< 3 >::component_type_static();
        // Null when the mapping knows no surfaces at all; the first input then raises the
        // exception below.
        const auto* surfaces =
          mapping.has_mapping_type( type ) ? &mapping.mapping( type ) : nullptr;
        for ( std::size_t i = 0; i < inputs.size(); i++ )
        {
            const auto& input = *inputs[i];
            // An input passes only if it is known to the mapping and has at least one output
            // surface. The order matters: in2out is asked only for an input the mapping holds.
            if ( surfaces != nullptr && surfaces->has_mapping_input( input.id() ) &&
                 !surfaces->in2out( input.id() ).empty() )
            {
                continue;
            }
            // Stops at the first input without a surface, so later ones are not named. The index
            // given is the input's position in the span, counted from 0.
            throw quarn::KernovaException(
              "[Mesher] Input surface ", i, " (", input.nb_polygons(),
              " triangles) has no surface in the model built from the inputs: "
              "all of it was left out (triangles thinner than the 1e-6 "
              "tolerance are)" );
        }
    }
} // namespace quarn_orvane::detail

/*
 * Rebuilds a model with corners where its lines bend sharply and with surfaces cut along their
 * sharp creases. The work is done on clones of the component meshes: line bends add points to one
 * extra point set, crease edges lose their adjacency on both sides, and bends along the creases
 * add further points to the same set. The clones then go to the conversion that assembles a
 * boundary model or a section, and a section skips the crease steps. The crease test compares
 * single-precision normals and turns to the mesh's own normals when those cannot settle the
 * question.
 */
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <conversion/add_sharp_features.h>
#include <kernova/async/parallel_for.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/core/detail/mesh_access.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/point_set_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <memory>
#include <optional>
#include <vector>

namespace quarn
{
    namespace
    {
        /// Polygons per task of the crease scan.
        constexpr index_t CREASE_GRAIN = 16384;

        template< typename Mesh >
        using Copies = std::vector< std::unique_ptr< Mesh > >;

        template< typename Mesh >
        using References = std::vector< std::reference_wrapper< const Mesh > >;

        /// Copies of the components' meshes, identified by the components.
        template< typename Builder, typename Components >
        auto copy_meshes( const Components& components )
        {
            using Mesh =
              std::remove_cvref_t< decltype( components.begin()->mesh() ) >;
            Copies< Mesh > copies;
            for ( const auto& component : components )
            {
                auto copy = component.mesh().clone();
                Builder::create( *copy )->set_id( component.id() );
                copies.push_back( std::move( copy ) );
            }
            return copies;
        }

        // The result only refers to the meshes, so the copies must outlive it.
        template< typename Mesh >
        References< Mesh > references( const Copies< Mesh >& copies )
        {
            References< Mesh > result;
            result.reserve( copies.size() );
            for ( const auto& copy : copies )
            {
                result.emplace_back( *copy );
            }
            return result;
        }

        /// Whether a path from previous through point to next bends
        /// sharply at point: the cosine of the angle between its directions
        /// in and out at most the threshold. Empty when a side is not longer
        /// than DIVISION_EPSILON (nor a number): it has no direction.
        template< index_t dimension >
        std::optional< bool > is_sharp_bend( const Point< dimension >& previous,
                                             const Point< dimension >& point,
                                             const Point< dimension >& next,
                                             double threshold )
        {
            const Vector< dimension > in{ previous, point };
            const Vector< dimension > out{ point, next };
            const auto in_length = in.length();
            const auto out_length = out.length();
            // Written as a negation so that a NaN length, which fails every comparison, is turned
            // away together with the short ones.
            if ( !( in_length > DIVISION_EPSILON
                    && out_length > DIVISION_EPSILON ) )
            {
                return std::nullopt;
            }
            // The lengths are multiplied into the threshold instead of dividing the dot product.
            // With a threshold of 0.5, a straight path of unit steps has a dot product of 1 and is
            // not sharp, while a right-angle turn has 0 and is.
            return threshold * in_length * out_length >= in.dot( out );
        }

        /// A point at every line vertex of two edges whose bend is sharp.
        template< index_t dimension >
        void add_sharp_corners( const EdgedCurve< dimension >& line,
                                double threshold,
                                PointSetBuilder< dimension >& corners )
        {
            for ( index_t p = 0; p < line.nb_vertices(); p++ )
            {
                const auto& ends = line.edges_around_vertex( p );
                // A bend needs exactly one way in and one way out; the end of an open line has a
                // single edge, and a vertex with more than two has no single direction through it.
                if ( ends.size() != 2 )
                {
                    continue;
                }
                // The ends of an edge are numbered 0 and 1, so 1 minus the end at this vertex is
                // the far one.
                const auto other = [&line]( const EdgeVertex& end )
                {
                    return line.point( line.edge_vertex(
                      { end.edge_id,
                        static_cast< local_index_t >( 1 - end.vertex_id ) } ) );
                };
                const auto& point = line.point( p );
                const auto sharp = is_sharp_bend(
                  other( ends[0] ), point, other( ends[1] ), threshold );
                if ( !sharp )
                {
                    // A zero-length edge: refused as a division by it was.
                    detail::throw_point_division_error();
                }
                if ( *sharp )
                {
                    corners.create_point( point );
                }
            }
        }

        /// A point at every vertex of the surface where two crease edges
        /// (edges without adjacency on both sides, cut by
        /// detail::cut_sharp_creases), and nothing else without adjacency,
        /// meet at a sharp bend, unless a line of the model passes there: a
        /// crease loop that meets no other line has no end to become a
        /// corner at.
        void add_crease_bend_corners( const SurfaceMesh< 3 >& mesh,
                                      const absl::flat_hash_set< Point< 3 > >& line_points,
                                      double threshold,
                                      PointSetBuilder< 3 >& corners )
        {
            // Counts, for each vertex pair, the polygon sides without adjacency that lie on it. A
            // cut crease still has two polygons on the same pair of vertices, which is what tells
            // it from a border with one.
            absl::flat_hash_map< std::array< index_t, 2 >, index_t > sides;
            std::vector< std::array< index_t, 2 > > borders;
            for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( p ); e++ )
                {
                    if ( mesh.polygon_adjacent( { p, e } ) )
                    {
                        continue;
                    }
                    const auto ends = mesh.polygon_edge_vertices( { p, e } );
                    // The two polygons of a crease may run along it in opposite directions;
                    // sorting the ends gives both the same key.
                    const std::array< index_t, 2 > key{ std::min( ends[0], ends[1] ),
                                                        std::max( ends[0], ends[1] ) };
                    // Only the first sighting lists the pair, so the loop over borders meets each
                    // crease once and does not count its neighbours twice.
                    if ( sides[key]++ == 0 )
                    {
                        borders.push_back( key );
                    }
                }
            }
            // Per vertex: its crease neighbours, NO_ID once it has more than
            // two or meets a border.
            std::vector< std::array< index_t, 2 > > around(
              mesh.nb_vertices(), { NO_ID, NO_ID } );
            std::vector< index_t > nb_around( mesh.nb_vertices(), 0 );
            for ( const auto& key : borders )
            {
                // Two or more open sides on the same pair make a crease, a single one a border of
                // the surface.
                const bool crease = sides.at( key ) >= 2;
                for ( const local_index_t end : { 0, 1 } )
                {
                    auto& count = nb_around[key[end]];
                    // The bound on count also keeps the write inside the two slots when three or
                    // more creases meet.
                    if ( crease && count < 2 )
                    {
                        around[key[end]][count] = key[1 - end];
                    }
                    // A border sets the count to 3, and from there it can never come back to 2: a
                    // border followed by a crease gives 3, then 4. The order in which edges are
                    // met therefore does not matter.
                    count = crease ? count + 1 : 3;
                }
            }
            for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
            {
                // Only a vertex with exactly two crease edges and no border passes, and then both
                // slots of around are filled.
                if ( nb_around[v] != 2 )
                {
                    continue;
                }
                const auto& point = mesh.point( v );
                // A side too short to have a direction means no corner here, whereas the same case
                // on a line throws.
                if ( is_sharp_bend( mesh.point( around[v][0] ), point,
                                    mesh.point( around[v][1] ), threshold )
                       .value_or( false )
                     && !line_points.contains( point ) )
                {
                    corners.create_point( point );
                }
            }
        }

        using FloatNormal = std::array< float, 3 >;

        /// Unit normals of the polygons rounded to single precision, NaN for
        /// a polygon without normal; a polygon without normal of its own that
        /// took a neighbour's is listed with the polygon it took it from.
        struct CreaseNormals
        {
            std::unique_ptr< FloatNormal[] > unit;
            // The listed source always has a normal of its own, so one lookup is enough and no
            // chain has to be followed.
            absl::flat_hash_map< index_t, index_t > borrowed;
        };

        /// Beyond the error of the stored normals' dot product (each normal
        /// within 7e-8 of the mesh's unit normal, float products and sum
        /// within 2e-7).
        constexpr double CREASE_MARGIN = 1e-6;

        // A missing normal is stored as NaN in all three components, so looking at the first is
        // enough.
        bool has_normal( const FloatNormal& normal )
        {
            return !std::isnan( normal[0] );
        }

        // The precision lost in these casts is part of what CREASE_MARGIN allows for.
        void store_normal( FloatNormal& to, double x, double y, double z )
        {
            to = { static_cast< float >( x ), static_cast< float >( y ),
                   static_cast< float >( z ) };
        }

        /// The unit normal of the triangle from the cross product of its two
        /// edges at the first vertex, when their angle is not too small (each
        /// component of the product is then within 5 eps |e1| |e2| of the
        /// exact one, below 2e-13 of its length); false otherwise.
        bool fast_unit_normal( const Point< 3 >& p0,
                               const Point< 3 >& p1,
                               const Point< 3 >& p2,
                               FloatNormal& normal )
        {
            const auto ax = p1.value( 0 ) - p0.value( 0 );
            const auto ay = p1.value( 1 ) - p0.value( 1 );
            const auto az = p1.value( 2 ) - p0.value( 2 );
            const auto bx = p2.value( 0 ) - p0.value( 0 );
            const auto by = p2.value( 1 ) - p0.value( 1 );
            const auto bz = p2.value( 2 ) - p0.value( 2 );
            const auto cx = ay * bz - az * by;
            const auto cy = az * bx - ax * bz;
            const auto cz = ax * by - ay * bx;
            // The squared length of the cross product equals a2 * b2 times the squared sine of the
            // angle, so comparing it with 1e-4 * a2 * b2 tests the sine without a square root.
            // Edges (1, 0, 0) and (1, 0.005, 0) give 2.5e-5 against about 1e-4 and are refused.
            // NaN input fails the negated comparisons and is refused too.
            const auto length2 = cx * cx + cy * cy + cz * cz;
            const auto a2 = ax * ax + ay * ay + az * az;
            const auto b2 = bx * bx + by * by + bz * bz;
            // A sine above 0.01 between the edges, and far from the smallest
            // normal length.
            if ( !( length2 > 1e-4 * a2 * b2 )
                 || !( length2 > 16 * DIVISION_EPSILON * DIVISION_EPSILON ) )
            {
                return false;
            }
            const auto inverse = 1 / std::sqrt( length2 );
            store_normal( normal, cx * inverse, cy * inverse, cz * inverse );
            return true;
        }

        /// Stores the mesh's unit normal of the polygon, NaN when it has
        /// none; true when it has one.
        bool store_exact_normal( const SurfaceMesh< 3 >& mesh,
                                 index_t polygon,
                                 FloatNormal& normal )
        {
            // Reached when the quick computation refused the polygon or does not apply to it; the
            // mesh then has the last word on whether a normal exists.
            if ( const auto exact = mesh.polygon_normal( polygon ) )
            {
                store_normal( normal, exact->value( 0 ), exact->value( 1 ),
                              exact->value( 2 ) );
                return true;
            }
            const auto nan = std::numeric_limits< float >::quiet_NaN();
            normal = { nan, nan, nan };
            return false;
        }

        /// Normals of polygons [first, last); true when one has none.
        template< bool triangles >
        bool compute_crease_normals( const SurfaceMesh< 3 >& mesh,
                                     FloatNormal* normals,
                                     index_t first,
                                     index_t last )
        {
            using Access = detail::SurfaceMeshAccess< 3 >;
            // The raw arrays are for the triangle version, which takes the corners of polygon p to
            // be at 3p to 3p + 2. It may only be used when all polygons of the mesh have three
            // vertices.
            const auto* points = Access::points( mesh ).data();
            const auto* corners = Access::corners( mesh ).data();
            bool missing{ false };
            for ( auto polygon = first; polygon < last; polygon++ )
            {
                if constexpr ( triangles )
                {
                    // The product is taken in std::size_t so that it cannot wrap in a narrower
                    // index_t.
                    const auto* vertices = corners + std::size_t{ polygon } * 3;
                    if ( fast_unit_normal( points[vertices[0]],
                                           points[vertices[1]],
                                           points[vertices[2]],
                                           normals[polygon] ) )
                    {
                        continue;
                    }
                }
                else if ( mesh.nb_polygon_vertices( polygon ) == 3
                          && fast_unit_normal(
                            mesh.point( mesh.polygon_vertex( { polygon, 0 } ) ),
                            mesh.point( mesh.polygon_vertex( { polygon, 1 } ) ),
                            mesh.point( mesh.polygon_vertex( { polygon, 2 } ) ),
                            normals[polygon] ) )
                {
                    continue;
                }
                // The call has to stand before the "or": with missing first, the evaluation would
                // stop there once it was true, and the normals of later polygons would never be
                // written.
                missing = !store_exact_normal( mesh, polygon, normals[polygon] )
                          || missing;
            }
            return missing;
        }

        // Works in two passes: normals are computed in parallel, then patches without one are
        // filled serially from their neighbours, because each fill depends on what earlier ones
        // wrote.
        CreaseNormals crease_normals( const SurfaceMesh< 3 >& mesh )
        {
            const auto nb = mesh.nb_polygons();
            // The array starts uninitialised. The parallel pass must therefore write an entry for
            // each polygon, NaN included, before anything reads it.
            CreaseNormals result{
                std::make_unique_for_overwrite< FloatNormal[] >( nb ), {}
            };
            auto* normals = result.unit.get();
            const bool triangles =
              detail::SurfaceMeshAccess< 3 >::fixed_size( mesh ) == 3;
            // Tasks write separate ranges of the normals and share only this flag. It goes from
            // false to true and never back, so the order of the tasks has no effect.
            std::atomic< bool > missing{ false };
            async::parallel_for(
              0, nb, CREASE_GRAIN, [&]( index_t first, index_t last ) {
                  const auto any_missing =
                    triangles ? compute_crease_normals< true >(
                                  mesh, normals, first, last )
                              : compute_crease_normals< false >(
                                  mesh, normals, first, last );
                  if ( any_missing )
                  {
                      missing = true;
                  }
              } );
            // When each polygon has a normal there is nothing to borrow, and the serial pass is
            // skipped.
            if ( !missing )
            {
                return result;
            }
            // A patch of polygons without normal takes one neighbour's.
            auto& borrowed = result.borrowed;
            std::vector< index_t > stack;
            for ( index_t polygon = 0; polygon < nb; polygon++ )
            {
                if ( has_normal( normals[polygon] ) )
                {
                    continue;
                }
                // Looks for one neighbour with a normal. If this polygon has none, it is left for
                // now: a later polygon of the same patch that touches one fills the whole patch,
                // this polygon included. A patch that touches none keeps its NaN.
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( polygon );
                      e++ )
                {
                    const auto adjacent =
                      mesh.polygon_adjacent( { polygon, e } );
                    if ( !adjacent || !has_normal( normals[*adjacent] ) )
                    {
                        continue;
                    }
                    const auto normal = normals[*adjacent];
                    const auto found = borrowed.find( *adjacent );
                    // Going straight to the neighbour's own source keeps the list one step deep:
                    // if 8 took its normal from 3 and 9 now takes one from 8, 9 is listed with 3.
                    const auto source =
                      found == borrowed.end() ? *adjacent : found->second;
                    // Spreads the one normal over the connected polygons that lack one. An
                    // explicit stack is used, so a large patch does not deepen the call stack.
                    stack.assign( 1, polygon );
                    while ( !stack.empty() )
                    {
                        const auto current = stack.back();
                        stack.pop_back();
                        normals[current] = normal;
                        // Two neighbours can push the same polygon before it is popped. The second
                        // visit writes the same normal, and emplace keeps the entry already there.
                        borrowed.emplace( current, source );
                        for ( local_index_t f = 0;
                              f < mesh.nb_polygon_edges( current );
                              f++ )
                        {
                            const auto next =
                              mesh.polygon_adjacent( { current, f } );
                            if ( next && !has_normal( normals[*next] ) )
                            {
                                stack.push_back( *next );
                            }
                        }
                    }
                    // The patch is complete after the first neighbour found. Going on to another
                    // edge could overwrite this polygon's normal while its listed source stayed
                    // the old one.
                    break;
                }
            }
            return result;
        }

        /// Whether the dot product of the mesh's unit normals of the two
        /// polygons (of the polygons they took theirs from) is at most the
        /// threshold; false when one has no normal.
        [[gnu::noinline]] bool is_exactly_sharp( const SurfaceMesh< 3 >& mesh,
                                                 const CreaseNormals& normals,
                                                 index_t polygon,
                                                 index_t other,
                                                 double threshold )
        {
            // This test comes first because the results below are dereferenced, and a polygon
            // still at NaN has neither a normal nor a source to take one from.
            if ( !has_normal( normals.unit[polygon] )
                 || !has_normal( normals.unit[other] ) )
            {
                return false;
            }
            const auto exact = [&]( index_t p )
            {
                // A polygon that borrowed has no normal in the mesh, so the mesh is asked about
                // its source instead.
                const auto found = normals.borrowed.find( p );
                return mesh.polygon_normal(
                  found == normals.borrowed.end() ? p : found->second );
            };
            // The same comparison as for a bend of lines, with both lengths equal to 1.
            return threshold >= exact( polygon )->dot( *exact( other ) );
        }

        /// The polygon edges on both sides of the sharp creases among
        /// polygons [begin, end), each pair seen from its lower polygon: the
        /// stored normals decide unless their dot product is within the
        /// margin of the threshold.
        template< bool triangles >
        std::vector< PolygonEdge > sharp_edges( const SurfaceMesh< 3 >& mesh,
                                                const CreaseNormals& normals,
                                                double threshold,
                                                index_t begin,
                                                index_t end )
        {
            const auto* adjacents =
              detail::SurfaceMeshAccess< 3 >::adjacents( mesh ).data();
            const auto* unit = normals.unit.get();
            std::vector< PolygonEdge > edges;
            for ( index_t polygon = begin; polygon < end; polygon++ )
            {
                const auto& normal = unit[polygon];
                const local_index_t nb_edges =
                  triangles ? 3 : mesh.nb_polygon_edges( polygon );
                for ( local_index_t e = 0; e < nb_edges; e++ )
                {
                    const auto adjacent =
                      triangles ? adjacents[std::size_t{ polygon } * 3 + e]
                                : mesh.polygon_adjacent( { polygon, e } )
                                    .value_or( NO_ID );
                    // An open side has nothing to cut. Skipping lower neighbours leaves each pair
                    // to its lower polygon, which also holds when the two polygons fall in
                    // different ranges, as only their indices are compared.
                    if ( adjacent == NO_ID || adjacent < polygon )
                    {
                        continue;
                    }
                    const auto& other = unit[adjacent];
                    // With a threshold of 0.5, a dot product of 0.7 gives a gap of 0.2 and the
                    // edge stays joined, while 0.2 gives -0.3 and the edge is cut. Neither needs
                    // more work. A dot product of 0.5000003 lies within the margin and goes to the
                    // exact test.
                    const auto gap =
                      static_cast< double >( normal[0] * other[0]
                                             + normal[1] * other[1]
                                             + normal[2] * other[2] )
                      - threshold;
                    // NaN (a polygon without normal) goes to the exact test.
                    if ( gap > CREASE_MARGIN
                         || ( !( gap < -CREASE_MARGIN )
                              && !is_exactly_sharp(
                                mesh, normals, polygon, adjacent, threshold ) ) )
                    {
                        continue;
                    }
                    // The facing side is looked up now, while the adjacency is still whole; after
                    // one side is cut, it could no longer be reached from there.
                    if ( const auto facing =
                           mesh.polygon_adjacent_edge( { polygon, e } ) )
                    {
                        edges.emplace_back( polygon, e );
                        edges.push_back( *facing );
                    }
                }
            }
            return edges;
        }

        // The angle is checked before anything is cloned, and all later changes are made to the
        // clones, so the given model stays as it was.
        template< typename Model >
        ModelFromMeshes< Model > rebuild_with_sharp_features(
          const Model& model,
          double angle )
        {
            detail::check_sharp_feature_angle( angle );
            constexpr auto dimension = Model::dim;
            auto points =
              copy_meshes< PointSetBuilder< dimension > >( model.corners() );
            auto lines =
              copy_meshes< EdgedCurveBuilder< dimension > >( model.lines() );
            // The given angle is the one between the two sides, and 180 minus it is the turn from
            // one direction to the next. An angle of 120 gives cos 60, or 0.5, so turns of 60
            // degrees or more are sharp. A larger angle marks more bends: 180 gives a threshold of
            // 1, and 0 gives -1, which leaves only complete reversals.
            const auto threshold =
              std::cos( ( 180.0 - angle ) * 3.141592653589793 / 180.0 );
            // This extra set gathers the new corners from lines and creases alike. It has to stay
            // last in the list, because the crease step below finds it again through back().
            points.push_back( PointSet< dimension >::create() );
            {
                auto corners =
                  PointSetBuilder< dimension >::create( *points.back() );
                for ( const auto& line : lines )
                {
                    add_sharp_corners( *line, threshold, *corners );
                }
            }
            auto surfaces = copy_meshes< SurfaceMeshBuilder< dimension > >(
              model.surfaces() );
            if constexpr ( dimension == 3 )
            {
                // Gathered once from the lines and shared by all surfaces, so a bend where a line
                // already passes can be told by a lookup.
                absl::flat_hash_set< Point< 3 > > line_points;
                for ( const auto& line : lines )
                {
                    for ( index_t v = 0; v < line->nb_vertices(); v++ )
                    {
                        line_points.insert( line->point( v ) );
                    }
                }
                auto corners = PointSetBuilder< dimension >::create( *points.back() );
                for ( auto& surface : surfaces )
                {
                    // Cutting comes first: the corner search recognises a crease by its missing
                    // adjacency and would otherwise find only the openings the surface already
                    // had.
                    detail::cut_sharp_creases( *surface, threshold );
                    add_crease_bend_corners( *surface, line_points, threshold, *corners );
                }
                return convert_meshes_into_brep( references( points ),
                                                 references( lines ),
                                                 references( surfaces ) );
            }
            else
            {
                // In two dimensions there are no creases to look for, so the surfaces go on as
                // they were cloned.
                return convert_meshes_into_section( references( points ),
                                                    references( lines ),
                                                    references( surfaces ) );
            }
        }
    } // namespace

    namespace detail
    {
        void check_sharp_feature_angle( double angle )
        {
            // Both bounds are accepted, and the negated form also refuses NaN.
            if ( !( angle >= 0 && angle <= 180 ) )
            {
                throw KernovaException(
                  "[add_sharp_features] The sharp-feature angle should be "
                  "between 0 and 180 degrees, provided ",
                  angle );
            }
        }

        // Works in three stages that must not be mixed: normals, then the scan for creases, then
        // the cuts. The first two read the adjacency that the last one removes.
        void cut_sharp_creases( SurfaceMesh< 3 >& mesh, double threshold )
        {
            const auto normals = crease_normals( mesh );
            const auto nb = mesh.nb_polygons();
            const bool triangles =
              detail::SurfaceMeshAccess< 3 >::fixed_size( mesh ) == 3;
            // Rounds up so that a partial last chunk is kept: 40000 polygons make 3 chunks, the
            // last with 7232. An empty mesh makes none.
            const auto nb_chunks = ( nb + CREASE_GRAIN - 1 ) / CREASE_GRAIN;
            std::vector< std::vector< PolygonEdge > > chunks( nb_chunks );
            // Each task fills only the slot of its own chunk, so no lock is needed, and the cuts
            // below come in the same order however the tasks are scheduled.
            async::parallel_for( 0, nb_chunks, 1, [&]( index_t chunk ) {
                const auto first = chunk * CREASE_GRAIN;
                const auto last = std::min( first + CREASE_GRAIN, nb );
                chunks[chunk] =
                  triangles ? sharp_edges< true >(
                                mesh, normals, threshold, first, last )
                            : sharp_edges< false >(
                                mesh, normals, threshold, first, last );
            } );
            // The cuts run on one thread, after all tasks have finished reading the mesh.
            auto builder = SurfaceMeshBuilder< 3 >::create( mesh );
            for ( const auto& chunk : chunks )
            {
                for ( const auto& edge : chunk )
                {
                    builder->unset_polygon_adjacent( edge );
                }
            }
        }
    } // namespace detail

    // Throws for an angle outside 0 to 180 degrees, and also when a line has an edge too short to
    // have a direction at a vertex joining two edges.
    ModelFromMeshes< BRep > add_sharp_features( const BRep& model,
                                                double angle )
    {
        return rebuild_with_sharp_features( model, angle );
    }

    // Goes through the same steps in two dimensions, where only bends of lines create corners.
    ModelFromMeshes< Section > add_sharp_features( const Section& model,
                                                   double angle )
    {
        return rebuild_with_sharp_features( model, angle );
    }
} // namespace quarn

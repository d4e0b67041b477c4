#include <algorithm>
#include <atomic>
#include <cmath>
#include <conversion/add_sharp_features.h>
#include <kernova/async/parallel_for.h>
#include <kernova/geometry/detail/element_frame.h>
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

        /// A point at every line vertex of two edges whose bend is sharp.
        template< index_t dimension >
        void add_sharp_corners( const EdgedCurve< dimension >& line,
                                double threshold,
                                PointSetBuilder< dimension >& corners )
        {
            for ( index_t p = 0; p < line.nb_vertices(); p++ )
            {
                const auto& ends = line.edges_around_vertex( p );
                if ( ends.size() != 2 )
                {
                    continue;
                }
                const auto other = [&line]( const EdgeVertex& end )
                {
                    return line.point( line.edge_vertex(
                      { end.edge_id,
                        static_cast< local_index_t >( 1 - end.vertex_id ) } ) );
                };
                const auto& point = line.point( p );
                const auto in =
                  Vector< dimension >{ other( ends[0] ), point }.normalize();
                const auto out =
                  Vector< dimension >{ point, other( ends[1] ) }.normalize();
                if ( threshold >= in.dot( out ) )
                {
                    corners.create_point( point );
                }
            }
        }

        /// A polygon's normal as vector / length; a length of 0 when the
        /// polygon has none. The normal is the mesh's when the length is
        /// positive; when negative, `vector` is within 1e-12 of its length from
        /// the mesh's area vector and |length| is its length.
        struct CreaseNormal
        {
            Vector< 3 > vector;
            double length{ 0 };

            bool exists() const { return length != 0; }
        };

        /// The normal as the mesh computes it.
        CreaseNormal exact_crease_normal( const SurfaceMesh< 3 >& mesh,
                                          index_t polygon )
        {
            if ( mesh.nb_polygon_vertices( polygon ) == 3 )
            {
                const auto scaled = detail::triangle_scaled_normal(
                  mesh.point( mesh.polygon_vertex( { polygon, 0 } ) ),
                  mesh.point( mesh.polygon_vertex( { polygon, 1 } ) ),
                  mesh.point( mesh.polygon_vertex( { polygon, 2 } ) ) );
                if ( !scaled )
                {
                    return {};
                }
                return { scaled->area_vector, scaled->length };
            }
            if ( const auto normal = mesh.polygon_normal( polygon ) )
            {
                return { *normal, 1 };
            }
            return {};
        }

        /// The cross product of two edges of a triangle whose angle between
        /// them is not too small (each component is then within
        /// 5 eps |e1| |e2| of the exact product, below 2e-13 of its length),
        /// the exact normal otherwise.
        CreaseNormal fast_crease_normal( const SurfaceMesh< 3 >& mesh,
                                         index_t polygon )
        {
            if ( mesh.nb_polygon_vertices( polygon ) != 3 )
            {
                return exact_crease_normal( mesh, polygon );
            }
            const auto& p0 = mesh.point( mesh.polygon_vertex( { polygon, 0 } ) );
            const auto& p1 = mesh.point( mesh.polygon_vertex( { polygon, 1 } ) );
            const auto& p2 = mesh.point( mesh.polygon_vertex( { polygon, 2 } ) );
            const Vector< 3 > first{ p0, p1 };
            const Vector< 3 > second{ p0, p2 };
            const auto cross = first.cross( second );
            const auto length2 = cross.length2();
            // A sine above 0.01 between the edges, and far from the smallest
            // normal length.
            if ( !( length2 > 1e-4 * first.length2() * second.length2() )
                 || !( length2 > 16 * DIVISION_EPSILON * DIVISION_EPSILON ) )
            {
                return exact_crease_normal( mesh, polygon );
            }
            return { cross, -std::sqrt( length2 ) };
        }

        CreaseNormal exact_of( const SurfaceMesh< 3 >& mesh,
                               const CreaseNormal* normals,
                               index_t polygon )
        {
            return normals[polygon].length < 0
                     ? exact_crease_normal( mesh, polygon )
                     : normals[polygon];
        }

        /// Whether the dot product of the unit normals of the two polygons
        /// is at most the threshold: decided on their vectors unless the
        /// two are too close to tell, then on the mesh's unit normals.
        bool is_sharp_crease( const SurfaceMesh< 3 >& mesh,
                              const CreaseNormal* normals,
                              index_t polygon,
                              index_t other,
                              double threshold )
        {
            const auto& first = normals[polygon];
            const auto& second = normals[other];
            const auto scale = std::abs( first.length * second.length );
            const auto gap =
              first.vector.dot( second.vector ) - threshold * scale;
            // Far beyond the rounding of either computation.
            const auto margin = 1e-10 * scale;
            if ( gap > margin )
            {
                return false;
            }
            if ( gap < -margin )
            {
                return true;
            }
            const auto exact_first = exact_of( mesh, normals, polygon );
            const auto exact_second = exact_of( mesh, normals, other );
            return threshold
                   >= ( exact_first.vector / exact_first.length )
                        .dot( exact_second.vector / exact_second.length );
        }

        using CreaseNormals = std::unique_ptr< CreaseNormal[] >;

        CreaseNormals crease_normals( const SurfaceMesh< 3 >& mesh )
        {
            const auto nb = mesh.nb_polygons();
            auto normals = std::make_unique_for_overwrite< CreaseNormal[] >( nb );
            std::atomic< bool > missing{ false };
            async::parallel_for(
              0, nb, CREASE_GRAIN, [&]( index_t first, index_t last ) {
                  bool any_missing{ false };
                  for ( auto polygon = first; polygon < last; polygon++ )
                  {
                      normals[polygon] = fast_crease_normal( mesh, polygon );
                      any_missing = any_missing || !normals[polygon].exists();
                  }
                  if ( any_missing )
                  {
                      missing = true;
                  }
              } );
            if ( !missing )
            {
                return normals;
            }
            // A patch of polygons without normal takes one neighbour's.
            std::vector< index_t > stack;
            for ( index_t polygon = 0; polygon < nb; polygon++ )
            {
                if ( normals[polygon].exists() )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( polygon );
                      e++ )
                {
                    const auto adjacent =
                      mesh.polygon_adjacent( { polygon, e } );
                    if ( !adjacent || !normals[*adjacent].exists() )
                    {
                        continue;
                    }
                    const auto normal =
                      exact_of( mesh, normals.get(), *adjacent );
                    stack.assign( 1, polygon );
                    while ( !stack.empty() )
                    {
                        const auto current = stack.back();
                        stack.pop_back();
                        normals[current] = normal;
                        for ( local_index_t f = 0;
                              f < mesh.nb_polygon_edges( current );
                              f++ )
                        {
                            const auto next =
                              mesh.polygon_adjacent( { current, f } );
                            if ( next && !normals[*next].exists() )
                            {
                                stack.push_back( *next );
                            }
                        }
                    }
                    break;
                }
            }
            return normals;
        }

        /// The polygon edges on both sides of the sharp creases among
        /// polygons [begin, end), each pair seen from its lower polygon.
        std::vector< PolygonEdge > sharp_edges( const SurfaceMesh< 3 >& mesh,
                                                const CreaseNormal* normals,
                                                double threshold,
                                                index_t begin,
                                                index_t end )
        {
            std::vector< PolygonEdge > edges;
            for ( index_t polygon = begin; polygon < end; polygon++ )
            {
                const auto& normal = normals[polygon];
                if ( !normal.exists() )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( polygon );
                      e++ )
                {
                    const auto adjacent = mesh.polygon_adjacent( { polygon, e } );
                    if ( !adjacent || *adjacent < polygon
                         || !normals[*adjacent].exists()
                         || !is_sharp_crease(
                           mesh, normals, polygon, *adjacent, threshold ) )
                    {
                        continue;
                    }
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

        template< typename Model >
        ModelFromMeshes< Model > rebuild_with_sharp_features(
          const Model& model,
          double angle )
        {
            constexpr auto dimension = Model::dim;
            auto points =
              copy_meshes< PointSetBuilder< dimension > >( model.corners() );
            auto lines =
              copy_meshes< EdgedCurveBuilder< dimension > >( model.lines() );
            const auto threshold =
              std::cos( ( 180.0 - angle ) * 3.141592653589793 / 180.0 );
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
                for ( auto& surface : surfaces )
                {
                    detail::cut_sharp_creases( *surface, threshold );
                }
                return convert_meshes_into_brep( references( points ),
                                                 references( lines ),
                                                 references( surfaces ) );
            }
            else
            {
                return convert_meshes_into_section( references( points ),
                                                    references( lines ),
                                                    references( surfaces ) );
            }
        }
    } // namespace

    namespace detail
    {
        void cut_sharp_creases( SurfaceMesh< 3 >& mesh, double threshold )
        {
            const auto normals = crease_normals( mesh );
            const auto nb = mesh.nb_polygons();
            const auto nb_chunks = ( nb + CREASE_GRAIN - 1 ) / CREASE_GRAIN;
            std::vector< std::vector< PolygonEdge > > chunks( nb_chunks );
            async::parallel_for( 0, nb_chunks, 1, [&]( index_t chunk ) {
                const auto first = chunk * CREASE_GRAIN;
                chunks[chunk] = sharp_edges( mesh, normals.get(), threshold,
                                             first,
                                             std::min( first + CREASE_GRAIN, nb ) );
            } );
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

    ModelFromMeshes< BRep > add_sharp_features( const BRep& model,
                                                double angle )
    {
        return rebuild_with_sharp_features( model, angle );
    }

    ModelFromMeshes< Section > add_sharp_features( const Section& model,
                                                   double angle )
    {
        return rebuild_with_sharp_features( model, angle );
    }
} // namespace quarn

#include <cmath>
#include <conversion/add_sharp_features.h>
#include <kernova/async/parallel_for.h>
#include <kernova/async/task.h>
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

        using Normals = std::vector< std::optional< Vector< 3 > > >;

        Normals polygon_normals( const SurfaceMesh< 3 >& mesh )
        {
            const auto nb = mesh.nb_polygons();
            Normals normals( nb );
            async::parallel_for( 0,
                                 nb,
                                 async::default_grain( nb ),
                                 [&mesh, &normals]( index_t polygon ) {
                                     normals[polygon] =
                                       mesh.polygon_normal( polygon );
                                 } );
            // A patch of polygons without normal takes one neighbour's.
            std::vector< index_t > stack;
            for ( index_t polygon = 0; polygon < nb; polygon++ )
            {
                if ( normals[polygon] )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( polygon );
                      e++ )
                {
                    const auto adjacent =
                      mesh.polygon_adjacent( { polygon, e } );
                    if ( !adjacent || !normals[*adjacent] )
                    {
                        continue;
                    }
                    const auto normal = *normals[*adjacent];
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
                            if ( next && !normals[*next] )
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
                                                const Normals& normals,
                                                double threshold,
                                                index_t begin,
                                                index_t end )
        {
            std::vector< PolygonEdge > edges;
            for ( index_t polygon = begin; polygon < end; polygon++ )
            {
                if ( !normals[polygon] )
                {
                    continue;
                }
                for ( local_index_t e = 0; e < mesh.nb_polygon_edges( polygon );
                      e++ )
                {
                    const auto facing =
                      mesh.polygon_adjacent_edge( { polygon, e } );
                    if ( !facing || facing->polygon_id < polygon ||
                         !normals[facing->polygon_id] )
                    {
                        continue;
                    }
                    if ( threshold >=
                         normals[polygon]->dot( *normals[facing->polygon_id] ) )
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
            const auto normals = polygon_normals( mesh );
            const auto nb = mesh.nb_polygons();
            const auto size = async::default_grain( nb );
            async::run_group(
              [&]( async::TaskGroup& group )
              {
                  std::vector< async::Task< std::vector< PolygonEdge > > >
                    chunks;
                  for ( index_t first = 0; first <= nb; first += size )
                  {
                      const auto last = std::min( first + size, nb );
                      chunks.push_back( group.spawn(
                        [&mesh, &normals, threshold, first, last] {
                            return sharp_edges(
                              mesh, normals, threshold, first, last );
                        } ) );
                      if ( last == nb )
                      {
                          break;
                      }
                  }
                  const auto cut = group.then(
                    group.when_all( chunks ),
                    [&mesh, &chunks]( const async::Task< void >& )
                    {
                        auto builder = SurfaceMeshBuilder< 3 >::create( mesh );
                        for ( const auto& chunk : chunks )
                        {
                            for ( const auto& edge : chunk.get() )
                            {
                                builder->unset_polygon_adjacent( edge );
                            }
                        }
                    } );
                  group.wait();
                  cut.get();
              } );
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

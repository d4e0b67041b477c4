/*
 * Merges the meshes of a model's blocks into one solid mesh and records how the model's vertices
 * and elements correspond to those of the solid. Block vertices with the same unique vertex become
 * one solid vertex, which is what joins neighbouring blocks. Blocks go first, since they alone
 * create points and polyhedra; edges and facets are then enabled, and corners, lines and surfaces
 * are looked up among them. An element of those three with no counterpart in the solid is left out
 * of the mappings.
 */
#include <algorithm>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/polyhedral_solid.h>
#include <kernova/mesh/core/solid_edges.h>
#include <kernova/mesh/core/solid_facets.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/model/brep.h>
#include <kernova/model/helpers/convert_brep_into_solid.h>
#include <optional>

namespace quarn
{
    namespace
    {
        // Serves for one conversion: build() moves the solid and the mappings out, so it must not
        // be called twice on the same object.
        class SolidFromBlocks
        {
        public:
            explicit SolidFromBlocks( const BRep& model )
              : model_( model )
            {
                // One block of another mesh type is enough to make the whole solid polyhedral. A
                // model without blocks passes the test and gives an empty tetrahedral solid.
                const auto tetrahedral = std::all_of(
                  model.blocks().begin(),
                  model.blocks().end(),
                  []( const Block< 3 >& block )
                  {
                      return dynamic_cast< const TetrahedralSolid< 3 >* >(
                               &block.mesh() ) != nullptr;
                  } );
                if ( tetrahedral )
                {
                    solid_ = TetrahedralSolid< 3 >::create();
                }
                else
                {
                    solid_ = PolyhedralSolid< 3 >::create();
                }
                builder_ =
                  detail::create_mesh_builder_as< SolidMeshBuilder< 3 > >(
                    *solid_ );
                // Null when the builder is not a tetrahedral one; add_block() chooses how to
                // create polyhedra from this.
                tetrahedra_ = dynamic_cast< TetrahedralSolidBuilder< 3 >* >(
                  builder_.get() );
            }

            std::tuple< std::unique_ptr< SolidMesh< 3 > >, BRepToSolidMappings >
            build()
            {
                // An upper bound, since a vertex shared by blocks is counted once for each. Two
                // blocks of 8 vertices sharing 4 reserve 16 places and fill 12.
                index_t nb_vertices{ 0 };
                for ( const auto& block : model_.blocks() )
                {
                    nb_vertices += block.mesh().nb_vertices();
                }
                mappings_.unique_vertex_to_solid.reserve( nb_vertices );
                mappings_.solid_vertex_to_unique_vertex.reserve( nb_vertices );
                for ( const auto& block : model_.blocks() )
                {
                    add_block( block );
                }
                // The mapping steps below read edges() and facets(), so both must be enabled
                // before them, and after the polyhedra are in place.
                solid_->enable_edges();
                solid_->enable_facets();
                map_corners();
                map_lines();
                map_surfaces();
                return { std::move( solid_ ), std::move( mappings_ ) };
            }

        private:
            // Returns the solid vertex for a block vertex, creating it on first sight of its
            // unique vertex. Later copies reuse it and their own point is ignored, so the first
            // block's coordinates are kept.
            index_t solid_vertex( const ComponentID& component,
                                  index_t vertex,
                                  const Point< 3 >& point )
            {
                const auto unique =
                  model_.unique_vertex( { component, vertex } );
                // Vertices without a unique vertex skip the lookup and are not stored in the map;
                // otherwise they would all collapse into one point.
                if ( unique != NO_ID )
                {
                    const auto found =
                      mappings_.unique_vertex_to_solid.find( unique );
                    if ( found != mappings_.unique_vertex_to_solid.end() )
                    {
                        return found->second;
                    }
                }
                const auto created = builder_->create_point( point );
                // NO_ID is pushed too, because this list is indexed by solid vertex and must grow
                // by one with each point created.
                mappings_.solid_vertex_to_unique_vertex.push_back( unique );
                if ( unique != NO_ID )
                {
                    mappings_.unique_vertex_to_solid.emplace( unique, created );
                }
                return created;
            }

            void add_block( const Block< 3 >& block )
            {
                const auto& mesh = block.mesh();
                // Maps the block's vertex indices to solid ones, and is filled before any
                // polyhedron needs it.
                std::vector< index_t > vertices( mesh.nb_vertices() );
                for ( index_t v = 0; v < mesh.nb_vertices(); v++ )
                {
                    vertices[v] =
                      solid_vertex( block.component_id(), v, mesh.point( v ) );
                }
                // Must be read before this block's polyhedra are created. With 6 polyhedra already
                // present, the block's polyhedron 2 becomes polyhedron 8 of the solid.
                const auto offset = solid_->nb_polyhedra();
                mappings_.block_polyhedron_mapping.add_block(
                  block.id(), offset, mesh.nb_polyhedra() );
                for ( index_t p = 0; p < mesh.nb_polyhedra(); p++ )
                {
                    // A copy, as the polyhedral branch overwrites it with solid vertices.
                    auto corners = mesh.polyhedron_vertices( p );
                    if ( tetrahedra_ )
                    {
                        tetrahedra_->create_tetrahedron(
                          { vertices[corners[0]],
                            vertices[corners[1]],
                            vertices[corners[2]],
                            vertices[corners[3]] } );
                    }
                    else
                    {
                        // Facets are described by positions in the corner list, not by vertex
                        // indices. With corners 4 9 2 7, a facet 9 7 2 is stored as 1 3 2.
                        std::vector< std::vector< local_index_t > > facets(
                          mesh.nb_polyhedron_facets( p ) );
                        for ( local_index_t f = 0; f < facets.size(); f++ )
                        {
                            for ( const auto vertex :
                                  mesh.polyhedron_facet_vertices( { p, f } ) )
                            {
                                facets[f].push_back(
                                  static_cast< local_index_t >(
                                    std::find(
                                      corners.begin(), corners.end(), vertex ) -
                                    corners.begin() ) );
                            }
                        }
                        // Has to follow the facet loop, whose search compares the corners with the
                        // block's own vertex indices.
                        for ( auto& corner : corners )
                        {
                            corner = vertices[corner];
                        }
                        builder_->create_polyhedron( corners, facets );
                    }
                }
                // A second pass, because a polyhedron may be adjacent to one with a higher index,
                // which did not exist yet in the first. Only adjacencies within the block are
                // copied; a facet with no neighbour in the block's mesh is not set here, even if
                // another block touches it.
                for ( index_t p = 0; p < mesh.nb_polyhedra(); p++ )
                {
                    for ( local_index_t f = 0;
                          f < mesh.nb_polyhedron_facets( p );
                          f++ )
                    {
                        if ( const auto adjacent =
                               mesh.polyhedron_adjacent( { p, f } ) )
                        {
                            builder_->set_polyhedron_adjacent(
                              { offset + p, f }, offset + *adjacent );
                        }
                    }
                }
            }

            /// The solid vertices of the component's vertices; empty when one
            /// has none.
            template< typename Vertices >
            std::optional< Vertices > solid_vertices(
              const ComponentID& component,
              const Vertices& vertices ) const
            {
                Vertices result{ vertices };
                for ( auto& vertex : result )
                {
                    // A vertex without a unique vertex yields NO_ID, which solid_vertex() never
                    // stores as a key, so the search fails and the whole element is given up.
                    const auto unique =
                      model_.unique_vertex( { component, vertex } );
                    const auto found =
                      mappings_.unique_vertex_to_solid.find( unique );
                    if ( found == mappings_.unique_vertex_to_solid.end() )
                    {
                        return std::nullopt;
                    }
                    vertex = found->second;
                }
                return result;
            }

            void map_corners()
            {
                for ( const auto& corner : model_.corners() )
                {
                    if ( corner.mesh().nb_vertices() == 0 )
                    {
                        continue;
                    }
                    // A one-element array lets a corner use the same lookup as edges and polygons.
                    if ( const auto vertices =
                           solid_vertices( corner.component_id(),
                                           std::array< index_t, 1 >{ 0 } ) )
                    {
                        mappings_.corner_vertex_mapping.map( { corner.id(), 0 },
                                                             ( *vertices )[0] );
                    }
                }
            }

            void map_lines()
            {
                const auto& edges = solid_->edges();
                for ( const auto& line : model_.lines() )
                {
                    const auto& mesh = line.mesh();
                    for ( index_t e = 0; e < mesh.nb_edges(); e++ )
                    {
                        // Fails when an end of the edge belongs to no block, for instance on a
                        // line lying outside them all.
                        const auto vertices = solid_vertices(
                          line.component_id(), mesh.edge_vertices( e ) );
                        if ( !vertices )
                        {
                            continue;
                        }
                        // Both ends can be in the solid without an edge joining them; such an edge
                        // stays unmapped.
                        if ( const auto edge =
                               edges.edge_from_vertices( *vertices ) )
                        {
                            mappings_.line_edge_mapping.map( { line.id(), e },
                                                             *edge );
                        }
                    }
                }
            }

            void map_surfaces()
            {
                const auto& facets = solid_->facets();
                for ( const auto& surface : model_.surfaces() )
                {
                    const auto& mesh = surface.mesh();
                    for ( index_t p = 0; p < mesh.nb_polygons(); p++ )
                    {
                        const auto vertices = solid_vertices(
                          surface.component_id(), mesh.polygon_vertices( p ) );
                        if ( !vertices )
                        {
                            continue;
                        }
                        // As for lines, having all the vertices is not enough: the polygon is
                        // mapped only if the solid has a facet on them.
                        if ( const auto facet =
                               facets.facet_from_vertices( *vertices ) )
                        {
                            mappings_.surface_polygon_mapping.map(
                              { surface.id(), p }, *facet );
                        }
                    }
                }
            }

        private:
            // Not owned; the model must outlive this object.
            const BRep& model_;
            std::unique_ptr< SolidMesh< 3 > > solid_;
            std::unique_ptr< SolidMeshBuilder< 3 > > builder_;
            // Points into builder_, which owns it.
            TetrahedralSolidBuilder< 3 >* tetrahedra_{ nullptr };
            BRepToSolidMappings mappings_;
        };
    } // namespace

    std::tuple< std::unique_ptr< SolidMesh< 3 > >, BRepToSolidMappings >
    convert_brep_into_solid( const BRep& model )
    {
        // The temporary can go at once, since the returned tuple owns the solid and the mappings.
        return SolidFromBlocks{ model }.build();
    }
} // namespace quarn

/*
 * Duplicates mesh vertices where the elements around them are not connected through recorded
 * adjacencies, so that the parts on each side of a border stop sharing vertices. For each vertex,
 * the element corners holding it are joined with a union-find across adjacent elements; one group
 * keeps the vertex and each other group gets a copy. The same algorithm serves surfaces and blocks
 * through two access types with matching static functions. Each copy inherits the unique vertex of
 * its original, so the model still sees both as one place, and callers get the original and
 * created pairs.
 */
#include <absl/types/span.h>
#include <algorithm>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/split_along_borders.h>
#include <kernova/model/section_builder.h>
#include <numeric>

namespace quarn::detail
{
    namespace
    {
        /// A corner of an element: {element, local vertex}.
        using Corner = std::pair< index_t, local_index_t >;

        // Follows parents up to the corner that is its own parent. Unions attach the larger root
        // to the smaller, so the root of a group is its lowest corner index.
        index_t find_border_root( std::vector< index_t >& parents, index_t i )
        {
            while ( parents[i] != i )
            {
                // Pointing each visited corner at its grandparent shortens the path for later
                // lookups without changing the root.
                parents[i] = parents[parents[i]];
                i = parents[i];
            }
            return i;
        }

        // Surface side of the interface split_mesh expects: polygons are the elements, and
        // adjacency goes through edges. SolidAccess has to offer the same functions.
        struct SurfaceAccess
        {
            template< index_t dimension >
            static index_t nb_elements( const SurfaceMesh< dimension >& mesh )
            {
                return mesh.nb_polygons();
            }
            template< index_t dimension >
            static auto vertices( const SurfaceMesh< dimension >& mesh,
                                  index_t polygon )
            {
                return mesh.polygon_vertices( polygon );
            }
            /// Elements sharing with the element an edge or facet holding the
            /// corner's vertex.
            template< index_t dimension, typename Action >
            static void for_each_neighbour(
              const SurfaceMesh< dimension >& mesh,
              const Corner& corner,
              Action&& action )
            {
                // Edge e starts at local vertex e, so the edges touching a corner are its own and
                // the previous one. In a quad, corner 0 gives edges 0 and (0 + 4 - 1) % 4 = 3;
                // adding nb first avoids a negative value.
                const auto nb = mesh.nb_polygon_edges( corner.first );
                for ( const auto edge :
                      { corner.second,
                        static_cast< local_index_t >(
                          ( corner.second + nb - 1 ) % nb ) } )
                {
                    // An edge with no adjacent polygon is a border, and nothing is joined across
                    // it.
                    if ( const auto adjacent =
                           mesh.polygon_adjacent( { corner.first, edge } ) )
                    {
                        action( *adjacent );
                    }
                }
            }
            // The corner the mesh has on record for the vertex, or nothing if it has none.
            // split_mesh uses it to choose which group keeps the vertex.
            template< index_t dimension >
            static std::optional< Corner > link(
              const SurfaceMesh< dimension >& mesh,
              index_t vertex )
            {
                if ( const auto corner = mesh.polygon_around_vertex( vertex ) )
                {
                    return Corner{ corner->polygon_id, corner->vertex_id };
                }
                return std::nullopt;
            }
            template< typename Builder >
            static void set_vertex( Builder& builder,
                                    const Corner& corner,
                                    index_t vertex )
            {
                builder.set_polygon_vertex( { corner.first, corner.second },
                                            vertex );
            }
            // Records the corner from which the mesh finds the polygons around the vertex. It must
            // be one that holds this vertex.
            template< typename Builder >
            static void associate( Builder& builder,
                                   const Corner& corner,
                                   index_t vertex )
            {
                builder.associate_polygon_vertex_to_vertex(
                  { corner.first, corner.second }, vertex );
            }
        };

        // Block counterpart of SurfaceAccess: polyhedra are the elements and adjacency goes
        // through facets.
        struct SolidAccess
        {
            static index_t nb_elements( const SolidMesh< 3 >& mesh )
            {
                return mesh.nb_polyhedra();
            }
            static auto vertices( const SolidMesh< 3 >& mesh,
                                  index_t polyhedron )
            {
                return mesh.polyhedron_vertices( polyhedron );
            }
            template< typename Action >
            static void for_each_neighbour( const SolidMesh< 3 >& mesh,
                                            const Corner& corner,
                                            Action&& action )
            {
                // Read from the mesh, so split_mesh has to collect the neighbours of a vertex
                // before it moves any of its corners to a created vertex.
                const auto vertex =
                  mesh.polyhedron_vertex( { corner.first, corner.second } );
                for ( local_index_t f = 0;
                      f < mesh.nb_polyhedron_facets( corner.first );
                      f++ )
                {
                    const auto facet =
                      mesh.polyhedron_facet_vertices( { corner.first, f } );
                    // Facets away from the vertex are skipped: a polyhedron behind them is no link
                    // between elements at this vertex.
                    if ( std::find( facet.begin(), facet.end(), vertex ) ==
                         facet.end() )
                    {
                        continue;
                    }
                    if ( const auto adjacent =
                           mesh.polyhedron_adjacent( { corner.first, f } ) )
                    {
                        action( *adjacent );
                    }
                }
            }
            static std::optional< Corner > link( const SolidMesh< 3 >& mesh,
                                                 index_t vertex )
            {
                if ( const auto corner =
                       mesh.polyhedron_around_vertex( vertex ) )
                {
                    return Corner{ corner->polyhedron_id, corner->vertex_id };
                }
                return std::nullopt;
            }
            template< typename Builder >
            static void set_vertex( Builder& builder,
                                    const Corner& corner,
                                    index_t vertex )
            {
                builder.set_polyhedron_vertex( { corner.first, corner.second },
                                               vertex );
            }
            template< typename Builder >
            static void associate( Builder& builder,
                                   const Corner& corner,
                                   index_t vertex )
            {
                builder.associate_polyhedron_vertex_to_vertex(
                  { corner.first, corner.second }, vertex );
            }
        };

        /// Splits the vertices of one component mesh; returns {vertex,
        /// created vertex} pairs.
        template< typename Access, typename Mesh, typename MeshBuilder >
        std::vector< std::pair< index_t, index_t > > split_mesh(
          const Mesh& mesh,
          MeshBuilder& builder )
        {
            // Taken before any point is created, so the loops below cover the original vertices
            // and never revisit a created one.
            const auto nb_vertices = mesh.nb_vertices();
            // The corners of each vertex, in element order, in one array:
            // those of vertex v from first_corner[v] on.
            std::vector< index_t > first_corner( nb_vertices + 1, 0 );
            for ( index_t e = 0; e < Access::nb_elements( mesh ); e++ )
            {
                for ( const auto vertex : Access::vertices( mesh, e ) )
                {
                    // Counts are stored one slot ahead so that the running sum turns them into
                    // starts. Vertices with 2, 1 and 3 corners give {0, 2, 1, 3}, then {0, 2, 3,
                    // 6}.
                    first_corner[vertex + 1]++;
                }
            }
            std::partial_sum(
              first_corner.begin(), first_corner.end(), first_corner.begin() );
            std::vector< Corner > corners( first_corner.back() );
            for ( index_t e = 0; e < Access::nb_elements( mesh ); e++ )
            {
                const auto vertices = Access::vertices( mesh, e );
                for ( local_index_t i = 0; i < vertices.size(); i++ )
                {
                    // The start doubles as the write position of its vertex and advances with each
                    // corner. The example {0, 2, 3, 6} ends as {2, 3, 6, 6}.
                    corners[first_corner[vertices[i]]++] = { e, i };
                }
            }
            // Each start moved to the next vertex's start: move them back.
            for ( auto v = nb_vertices; v > 0; v-- )
            {
                first_corner[v] = first_corner[v - 1];
            }
            first_corner[0] = 0;
            std::vector< std::pair< index_t, index_t > > result;
            std::vector< index_t > parents;
            std::vector< index_t > roots;
            std::vector< index_t > groups;
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                const absl::Span< const Corner > around{
                    corners.data() + first_corner[v],
                    first_corner[v + 1] - first_corner[v]
                };
                // An isolated vertex or a single corner has nothing to separate. This also ensures
                // that roots[0] exists below.
                if ( around.size() < 2 )
                {
                    continue;
                }
                parents.resize( around.size() );
                std::iota( parents.begin(), parents.end(), index_t{ 0 } );
                for ( index_t c = 0; c < around.size(); c++ )
                {
                    Access::for_each_neighbour(
                      mesh,
                      around[c],
                      [&]( index_t neighbour )
                      {
                          // The neighbour is given as an element index, so it is looked up among
                          // the corners of v. If it has none here, nothing is joined.
                          for ( index_t o = 0; o < around.size(); o++ )
                          {
                              if ( around[o].first == neighbour )
                              {
                                  const auto a = find_border_root( parents, c );
                                  const auto b = find_border_root( parents, o );
                                  // If both corners already share a root, this assigns the root to
                                  // itself and changes nothing.
                                  parents[std::max( a, b )] = std::min( a, b );
                              }
                          }
                      } );
                }
                roots.resize( around.size() );
                for ( index_t c = 0; c < around.size(); c++ )
                {
                    roots[c] = find_border_root( parents, c );
                }
                // The group holding the corner on record for v keeps v. Without such a corner
                // among those around v, the group of the first corner does.
                auto kept = roots[0];
                if ( const auto link = Access::link( mesh, v ) )
                {
                    const auto found =
                      std::find( around.begin(), around.end(), *link );
                    if ( found != around.end() )
                    {
                        kept = roots[found - around.begin()];
                    }
                }
                groups.clear();
                for ( index_t c = 0; c < around.size(); c++ )
                {
                    // Each remaining root is listed once, in corner order. With roots {0, 0, 2, 0,
                    // 2} and the recorded corner at 2, kept is 2 and groups is {0}: one vertex is
                    // created, and corners 0, 1 and 3 move to it.
                    if ( roots[c] != kept &&
                         std::find( groups.begin(), groups.end(), roots[c] ) ==
                           groups.end() )
                    {
                        groups.push_back( roots[c] );
                    }
                }
                if ( groups.empty() )
                {
                    continue;
                }
                // A copy, because create_point adds to the same mesh and could move the storage a
                // reference would point into.
                const auto point = mesh.point( v );
                for ( const auto group : groups )
                {
                    const auto created = builder.create_point( point );
                    // The created vertex takes over the attribute values of v, after create_point
                    // has made room for it.
                    mesh.vertex_attribute_manager().assign_attribute_value(
                      v, created );
                    for ( index_t c = 0; c < around.size(); c++ )
                    {
                        if ( roots[c] == group )
                        {
                            Access::set_vertex( builder, around[c], created );
                        }
                    }
                    // A root is itself a corner index of its group, so around[group] is a corner
                    // that has just received the created vertex.
                    Access::associate( builder, around[group], created );
                    result.emplace_back( v, created );
                }
                // The recorded corner of v is set again after the moves, to the first corner of
                // the kept group, which still holds v.
                Access::associate( builder, around[kept], v );
            }
            return result;
        }

        // Runs split_mesh on each component and extends its result to the model. A vertex split
        // into three groups appears in two pairs, both with the same original.
        template< typename Access,
                  typename Component,
                  typename Model,
                  typename Builder,
                  typename MakeMeshBuilder >
        std::vector< std::pair< ComponentMeshVertex, ComponentMeshVertex > >
        split_components( const Model& model,
                          Builder& builder,
                          const std::vector< const Component* >& components,
                          MakeMeshBuilder&& make_mesh_builder )
        {
            std::vector< std::pair< ComponentMeshVertex, ComponentMeshVertex > >
              result;
            for ( const auto* component : components )
            {
                const auto id = component->component_id();
                // The builder edits the mesh that component->mesh() reads, so split_mesh sees its
                // own changes through the const reference.
                auto mesh_builder = make_mesh_builder( component->id() );
                for ( const auto& [vertex, created] :
                      split_mesh< Access >( component->mesh(), *mesh_builder ) )
                {
                    const auto unique = model.unique_vertex( { id, vertex } );
                    // Sharing the unique vertex keeps the copy tied to the same place in the
                    // model. If the original has none, the copy is left without one too.
                    if ( unique != NO_ID )
                    {
                        builder.set_unique_vertex( { id, created }, unique );
                    }
                    result.emplace_back( ComponentMeshVertex{ id, vertex },
                                         ComponentMeshVertex{ id, created } );
                }
            }
            return result;
        }

        // Gives surfaces and blocks one plain list type for split_components. The pointers refer
        // to the components of the range, not to copies, so they are valid only while those exist.
        template< typename Range >
        auto pointers( const Range& range )
        {
            std::vector< const typename Range::Iterator::value_type* > result;
            for ( const auto& component : range )
            {
                result.push_back( &component );
            }
            return result;
        }
    } // namespace

    // Creates and owns a builder for callers that have none. builder_ refers to *own_builder_, so
    // own_builder_ must be initialized first, which depends on the member order in the class and
    // not on this list.
    template< typename Model >
    SplitAlongSurfaceMeshBorders< Model >::SplitAlongSurfaceMeshBorders(
      Model& model )
      : model_( model )
      , own_builder_( std::make_unique< Builder >( model ) )
      , builder_( *own_builder_ )
    {
    }

    // Works through the caller's builder, which must outlive this object, as must the model.
    template< typename Model >
    SplitAlongSurfaceMeshBorders< Model >::SplitAlongSurfaceMeshBorders(
      Model& model,
      Builder& builder )
      : model_( model )
      , builder_( builder )
    {
    }

    // Defaulted here, where the included headers define the builders, since destroying an owned
    // builder needs its complete type.
    template< typename Model >
    SplitAlongSurfaceMeshBorders< Model >::~SplitAlongSurfaceMeshBorders() =
      default;

    // Modifies the surface meshes in place. Meshes are handled one by one, so surfaces that meet
    // along a line are linked only by unique vertices, before and after.
    template< typename Model >
    std::vector< std::pair< ComponentMeshVertex, ComponentMeshVertex > >
    SplitAlongSurfaceMeshBorders< Model >::split_all_surfaces()
    {
        return split_components< SurfaceAccess >(
          model_,
          builder_,
          pointers( model_.surfaces() ),
          [this]( const uuid& id )
          { return builder_.surface_mesh_builder( id ); } );
    }

    // There is no owning variant for blocks: the caller supplies the builder and keeps it and the
    // model alive.
    SplitAlongBlockMeshBorders::SplitAlongBlockMeshBorders(
      BRep& model,
      BRepBuilder& builder )
      : model_( model )
      , builder_( builder )
    {
    }

    // Same steps as for surfaces, with polyhedra joined through facets. Only block meshes are
    // split; the surface meshes stay as they are.
    std::vector< std::pair< ComponentMeshVertex, ComponentMeshVertex > >
    SplitAlongBlockMeshBorders::split_all_blocks()
    {
        return split_components< SolidAccess >(
          model_,
          builder_,
          pointers( model_.blocks() ),
          [this]( const uuid& id )
          { return builder_.block_mesh_builder( id ); } );
    }

    // These are the model types whose split can be linked from other sources, because the member
    // definitions are in this file. Block splitting needs no such line, as its class is not a
    // template.
    template class SplitAlongSurfaceMeshBorders< BRep >;
    template class SplitAlongSurfaceMeshBorders< Section >;
} // namespace quarn::detail

/*
 * Given an edge, polygon or facet of one component's mesh, finds the elements of the model's
 * components that stand on the same unique vertices. The element's vertices are turned into unique
 * vertices, copies_in_components collects the components holding all of them, and each candidate's
 * own mesh is searched between those copies. Results map component ids to elements. The
 * component_mesh_edges and component_mesh_polygons functions then make sure the given element is
 * listed, while the detail functions return the bare search. Templates on the dimension serve BRep
 * and Section alike, with blocks handled for BRep alone.
 */
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/solid_mesh.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/corner.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/helpers/component_mesh_edges.h>
#include <kernova/model/helpers/component_mesh_polygons.h>
#include <kernova/model/helpers/component_mesh_vertices.h>
#include <kernova/model/section.h>
#include <optional>

namespace quarn
{
    namespace
    {
        template< typename Container, typename Value >
        bool contains( const Container& container, const Value& value )
        {
            return std::find( container.begin(), container.end(), value ) !=
                   container.end();
        }

        // Works on a copy and keeps its type and order, so entry i is the unique vertex of
        // vertices[i]. Mesh vertices {4, 7} standing on unique vertices 12 and 3 give {12, 3}, not
        // a sorted pair. Two entries can come out equal when the component holds several copies of
        // one unique vertex.
        template< typename Container >
        auto to_unique_vertices( const VertexIdentifier& identifier,
                                 const ComponentID& component,
                                 const Container& vertices )
        {
            Container result{ vertices };
            for ( auto& vertex : result )
            {
                vertex = identifier.unique_vertex( { component, vertex } );
            }
            return result;
        }

        /// A component's copies of each unique vertex (one list per unique
        /// vertex).
        struct ComponentCopies
        {
            uuid id;
            // lists[i] belongs to the i-th unique vertex asked for. It may hold several mesh
            // vertices, since a component can carry the same unique vertex more than once. Beyond
            // three lists, or two copies in one, storage moves to the heap.
            absl::InlinedVector< absl::InlinedVector< index_t, 2 >, 3 > lists;
        };

        /// The copies of the unique vertices in each component of that type
        /// holding them all, components in the order of the first vertex's
        /// copies.
        absl::InlinedVector< ComponentCopies, 4 > copies_in_components(
          const VertexIdentifier& identifier,
          absl::Span< const index_t > unique_vertices,
          const ComponentType& type )
        {
            absl::InlinedVector< ComponentCopies, 4 > result;
            // An unidentified vertex matches nothing, so the answer is no component at all.
            // Returning here also keeps the read of unique_vertices[0] below within range.
            if ( unique_vertices.empty() || contains( unique_vertices, NO_ID ) )
            {
                return result;
            }
            const auto nb = unique_vertices.size();
            const auto find = [&result]( const uuid& id )
            {
                return std::find_if( result.begin(),
                                     result.end(),
                                     [&id]( const ComponentCopies& entry )
                                     { return entry.id == id; } );
            };
            // A component must hold the first vertex to hold them all, so its copies fix the
            // candidates; later vertices only fill or remove entries.
            for ( const auto& copy :
                  identifier.component_mesh_vertices( unique_vertices[0] ) )
            {
                if ( copy.component_id.type() != type )
                {
                    continue;
                }
                auto found = find( copy.component_id.id() );
                if ( found == result.end() )
                {
                    result.push_back( { copy.component_id.id(), {} } );
                    result.back().lists.resize( nb );
                    // push_back may have moved the entries, so the iterator is taken again.
                    found = result.end() - 1;
                }
                found->lists[0].push_back( copy.vertex );
            }
            // Example with vertices 10 and 11: 10 has a copy in each of surfaces A and B, 11 has
            // one in C and two in B. After the first pass the candidates are A and B; C is ignored
            // here, A is dropped for its empty list, and B stays with lists of one and two copies.
            // The loop ends early once no candidate is left.
            for ( std::size_t i = 1; i < nb && !result.empty(); i++ )
            {
                for ( const auto& copy :
                      identifier.component_mesh_vertices( unique_vertices[i] ) )
                {
                    const auto found = find( copy.component_id.id() );
                    if ( found != result.end() &&
                         copy.component_id.type() == type )
                    {
                        found->lists[i].push_back( copy.vertex );
                    }
                }
                // Dropping a component as soon as one list is empty means that every returned list
                // has an entry, which for_each_combination depends on. The remaining components
                // keep their order.
                result.erase( std::remove_if( result.begin(),
                                              result.end(),
                                              [i]( const ComponentCopies& entry )
                                              { return entry.lists[i].empty(); } ),
                              result.end() );
            }
            return result;
        }

        // Base class through which one template takes both a BRep and a Section; it also serves as
        // the VertexIdentifier passed to copies_in_components.
        template< index_t dimension >
        using Model = internal::ModelBase< dimension >;

        // Walks the edges around each copy of the first vertex and keeps those ending on a copy of
        // the second. Parallel edges between the same two vertices are all kept.
        template< index_t dimension >
        absl::flat_hash_map< uuid, std::vector< index_t > > line_edges(
          const Model< dimension >& model,
          const std::array< index_t, 2 >& unique_vertices )
        {
            absl::flat_hash_map< uuid, std::vector< index_t > > result;
            for ( const auto& [id, copies] : copies_in_components(
                    model,
                    unique_vertices,
                    Line< dimension >::component_type_static() ) )
            {
                const auto& mesh = model.line( id ).mesh();
                std::vector< index_t > edges;
                for ( const auto first : copies[0] )
                {
                    for ( const auto& end : mesh.edges_around_vertex( first ) )
                    {
                        const auto other =
                          mesh.edge_vertex( { end.edge_id,
                                              static_cast< local_index_t >(
                                                1 - end.vertex_id ) } );
                        // An edge is met from both ends when the two unique vertices are the same,
                        // as copies[0] and copies[1] then hold the same mesh vertices; the second
                        // check keeps it listed once.
                        if ( contains( copies[1], other ) &&
                             !contains( edges, end.edge_id ) )
                        {
                            edges.push_back( end.edge_id );
                        }
                    }
                }
                // Holding both vertices is not enough: a line that passes through them without an
                // edge between them gets no key.
                if ( !edges.empty() )
                {
                    result.emplace( id, std::move( edges ) );
                }
            }
            return result;
        }

        // Picks one polygon edge for a vertex pair. Two polygons on an edge may see it in opposite
        // directions; the one starting at the first vertex is preferred, so the direction asked
        // for is kept where the mesh offers it.
        template< index_t dimension >
        std::optional< PolygonEdge > polygon_edge_between(
          const SurfaceMesh< dimension >& mesh,
          index_t from,
          index_t to )
        {
            const auto edges = mesh.polygons_from_edge_vertices( { from, to } );
            for ( const auto& edge : edges )
            {
                if ( mesh.polygon_edge_vertex( edge, 0 ) == from )
                {
                    return edge;
                }
            }
            if ( edges.empty() )
            {
                return std::nullopt;
            }
            // Reached when the edges found all start at the other end, as on a border edge that
            // its single polygon runs in the opposite direction. It is still an answer.
            return edges.front();
        }

        // Tries every pair of copies, because a mesh opened along a cut can carry the same edge
        // twice. With copies {3, 8} and {4, 9} it asks for 3-4, 3-9, 8-4 and 8-9; if only 3-4 and
        // 8-9 are joined, two edges are listed, one per side of the cut.
        template< index_t dimension >
        absl::flat_hash_map< uuid, std::vector< PolygonEdge > > surface_edges(
          const Model< dimension >& model,
          const std::array< index_t, 2 >& unique_vertices )
        {
            absl::flat_hash_map< uuid, std::vector< PolygonEdge > > result;
            for ( const auto& [id, copies] : copies_in_components(
                    model,
                    unique_vertices,
                    Surface< dimension >::component_type_static() ) )
            {
                const auto& mesh = model.surface( id ).mesh();
                std::vector< PolygonEdge > edges;
                for ( const auto first : copies[0] )
                {
                    for ( const auto second : copies[1] )
                    {
                        if ( const auto edge =
                               polygon_edge_between( mesh, first, second ) )
                        {
                            edges.push_back( *edge );
                        }
                    }
                }
                if ( !edges.empty() )
                {
                    result.emplace( id, std::move( edges ) );
                }
            }
            return result;
        }

        /// A block's facet edge whose vertices are known.
        struct KnownBlockEdge
        {
            // The three members are references, so what they name must outlive the search they are
            // passed to.
            const uuid& block;
            const std::array< index_t, 2 >& vertices;
            const PolyhedronFacetEdge& edge;
        };

        // Same pairwise search as for surfaces, with the block mesh asked for a facet edge from
        // the first to the second vertex. The known edge spares that look-up in the one block
        // whose edge the caller already has.
        absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >
        block_edges( const BRep& model,
                     const std::array< index_t, 2 >& unique_vertices,
                     const std::optional< KnownBlockEdge >& known =
                       std::nullopt )
        {
            absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >
              result;
            for ( const auto& [id, copies] :
                  copies_in_components( model,
                                        unique_vertices,
                                        Block< 3 >::component_type_static() ) )
            {
                // The known edge runs between the block's only copies: the
                // look-up would find an edge between them, or none.
                if ( known && id == known->block && copies[0].size() == 1 &&
                     copies[1].size() == 1 &&
                     copies[0][0] == known->vertices[0] &&
                     copies[1][0] == known->vertices[1] )
                {
                    // With one copy of each vertex there is only one pair to try, and both ends
                    // match in order, so this block's list is complete. With more copies, the
                    // loops below must still look for edges between the other pairs.
                    result.emplace( id, std::vector{ known->edge } );
                    continue;
                }
                const auto& mesh = model.block( id ).mesh();
                std::vector< PolyhedronFacetEdge > edges;
                for ( const auto first : copies[0] )
                {
                    for ( const auto second : copies[1] )
                    {
                        if ( const auto edge =
                               mesh.polyhedron_facet_edge_from_vertices(
                                 { first, second } ) )
                        {
                            edges.push_back( *edge );
                        }
                    }
                }
                if ( !edges.empty() )
                {
                    result.emplace( id, std::move( edges ) );
                }
            }
            return result;
        }

        /// Puts the given element in the component's list: in place of the
        /// entry joining the same vertices, or at the end.
        template< typename Element, typename SameVertices >
        void force_element(
          absl::flat_hash_map< uuid, std::vector< Element > >& lists,
          const uuid& id,
          const Element& given,
          SameVertices&& same_vertices )
        {
            // operator[] creates an empty list when the search found nothing here, so the
            // component gets its key in any case.
            auto& list = lists[id];
            if ( contains( list, given ) )
            {
                return;
            }
            // The search lists one edge per vertex pair, which may be a neighbour's view of the
            // given edge. Replacing it keeps one entry for that mesh edge; appending would list it
            // twice.
            for ( auto& element : list )
            {
                if ( same_vertices( element ) )
                {
                    element = given;
                    return;
                }
            }
            // Nothing listed joins those vertices, for instance because a NO_ID vertex stopped the
            // search before it began.
            list.push_back( given );
        }

        // Takes its arguments by value because it sorts them. {5, 2} and {2, 5} compare equal, so
        // the direction of an edge is ignored.
        template< typename Array >
        bool same_set( Array lhs, Array rhs )
        {
            std::sort( lhs.begin(), lhs.end() );
            std::sort( rhs.begin(), rhs.end() );
            return lhs == rhs;
        }

        // The two ids follow the direction of the edge, and the searches keep it: the first id
        // fills copies[0] and the second copies[1].
        template< index_t dimension >
        std::array< index_t, 2 > edge_unique_vertices_impl(
          const Model< dimension >& model,
          const Line< dimension >& line,
          index_t edge )
        {
            return to_unique_vertices(
              model, line.component_id(), line.mesh().edge_vertices( edge ) );
        }

        template< index_t dimension >
        std::array< index_t, 2 > edge_unique_vertices_impl(
          const Model< dimension >& model,
          const Surface< dimension >& surface,
          const PolygonEdge& edge )
        {
            return to_unique_vertices(
              model,
              surface.component_id(),
              surface.mesh().polygon_edge_vertices( edge ) );
        }

        template< typename Result, index_t dimension >
        Result model_edges( const Model< dimension >& model,
                            const std::array< index_t, 2 >& unique_vertices,
                            const std::optional< KnownBlockEdge >& known =
                              std::nullopt )
        {
            Result result;
            result.unique_vertices = unique_vertices;
            result.line_edges = line_edges( model, unique_vertices );
            result.surface_edges = surface_edges( model, unique_vertices );
            // if constexpr drops this branch for a Section, whose result has no block_edges
            // member. The downcast needs the 3D model to be a BRep, which it is for the callers
            // here.
            if constexpr ( dimension == 3 )
            {
                result.block_edges = block_edges(
                  static_cast< const BRep& >( model ), unique_vertices, known );
            }
            return result;
        }

        template< typename Result, index_t dimension >
        Result line_model_edges( const Model< dimension >& model,
                                 const Line< dimension >& line,
                                 index_t edge )
        {
            auto result = model_edges< Result >(
              model, edge_unique_vertices_impl( model, line, edge ) );
            // Adds the given edge if the search missed it, for instance when an end is NO_ID. No
            // replacement is needed as for surfaces, since line_edges lists every edge between the
            // vertices and not one per pair.
            auto& list = result.line_edges[line.id()];
            if ( !contains( list, edge ) )
            {
                list.push_back( edge );
            }
            return result;
        }

        /// Whether the surface's mesh alone joins the unique vertices, by
        /// the given edge only: one of them has a single copy (the edge's
        /// end in this mesh), so that no line, block nor other surface
        /// holds it, and the other has a single copy in this mesh.
        template< index_t dimension >
        bool is_edge_of_surface_alone(
          const Model< dimension >& model,
          const uuid& surface,
          const std::array< index_t, 2 >& unique_vertices )
        {
            // The copy counts settle the question only for two known, distinct vertices; otherwise
            // the full search decides.
            if ( unique_vertices[0] == NO_ID || unique_vertices[1] == NO_ID
                 || unique_vertices[0] == unique_vertices[1] )
            {
                return false;
            }
            const auto& first =
              model.component_mesh_vertices( unique_vertices[0] );
            const auto& second =
              model.component_mesh_vertices( unique_vertices[1] );
            // A second copy in this mesh could carry a second edge between the same unique
            // vertices, so exactly one is required. Copies in other components are not counted.
            const auto one_copy_here = [&surface]( const auto& copies ) {
                return std::count_if( copies.begin(), copies.end(),
                         [&surface]( const ComponentMeshVertex& copy ) {
                             return copy.component_id.id() == surface;
                         } )
                       == 1;
            };
            // One vertex having a single copy already rules out the other components, so the other
            // vertex may be widely shared. If the first has one copy in S and the second has
            // copies in S, in T and on a line, the answer is true; a further copy of the second in
            // S makes it false.
            if ( first.size() == 1 )
            {
                return one_copy_here( second );
            }
            // The same test with the roles swapped. When neither vertex has exactly one copy, the
            // answer is false and the full search runs.
            return second.size() == 1 && one_copy_here( first );
        }

        template< typename Result, index_t dimension >
        Result surface_model_edges( const Model< dimension >& model,
                                    const Surface< dimension >& surface,
                                    const PolygonEdge& edge )
        {
            // The shortcut must return the same result as the full search followed by
            // force_element, so a change to one has to be carried into the other.
            const auto unique_vertices =
              edge_unique_vertices_impl( model, surface, edge );
            if ( is_edge_of_surface_alone(
                   model, surface.id(), unique_vertices ) )
            {
                // What the search below finds: no line nor block edge, and
                // the given edge in place of the one joining the vertices.
                Result result;
                result.unique_vertices = unique_vertices;
                result.surface_edges[surface.id()].push_back( edge );
                return result;
            }
            auto result = model_edges< Result >( model, unique_vertices );
            const auto& mesh = surface.mesh();
            const auto vertices = mesh.polygon_edge_vertices( edge );
            // Compared as a set: polygon_edge_between can list the edge as seen from the
            // neighbouring polygon, in the opposite direction, and that is still the same mesh
            // edge.
            force_element( result.surface_edges,
                           surface.id(),
                           edge,
                           [&]( const PolygonEdge& other ) {
                               return same_set(
                                 mesh.polygon_edge_vertices( other ),
                                 vertices );
                           } );
            return result;
        }

        // Polygons are reached through the edges between copies of the first two unique vertices,
        // then checked as a whole. Those two must therefore be neighbours in the polygons sought,
        // as they are when the vertices come in polygon order.
        template< index_t dimension >
        absl::flat_hash_map< uuid, std::vector< index_t > > surface_polygons(
          const Model< dimension >& model,
          absl::Span< const index_t > unique_vertices )
        {
            absl::flat_hash_map< uuid, std::vector< index_t > > result;
            if ( unique_vertices.size() < 2 )
            {
                return result;
            }
            std::vector< index_t > wanted( unique_vertices.begin(),
                                           unique_vertices.end() );
            // Sorted once here so that each polygon can be compared whatever vertex it starts from
            // and whichever way it turns.
            std::sort( wanted.begin(), wanted.end() );
            for ( const auto& [id, copies] : copies_in_components(
                    model,
                    unique_vertices,
                    Surface< dimension >::component_type_static() ) )
            {
                const auto& surface = model.surface( id );
                const auto& mesh = surface.mesh();
                std::vector< index_t > polygons;
                for ( const auto first : copies[0] )
                {
                    for ( const auto second : copies[1] )
                    {
                        for ( const auto& edge :
                              mesh.polygons_from_edge_vertices(
                                { first, second } ) )
                        {
                            const auto polygon = edge.polygon_id;
                            // A polygon may be reached again through another pair of copies; once
                            // accepted it is not tested again.
                            if ( contains( polygons, polygon ) )
                            {
                                continue;
                            }
                            auto found = to_unique_vertices(
                              model,
                              surface.component_id(),
                              mesh.polygon_vertices( polygon ) );
                            std::sort( found.begin(), found.end() );
                            // Passing both end iterators makes the sizes count too. For wanted {3,
                            // 5, 9}, a polygon on 5, 9, 3 matches once sorted, while a quad on 3,
                            // 5, 7, 9 does not.
                            if ( std::equal( found.begin(),
                                             found.end(),
                                             wanted.begin(),
                                             wanted.end() ) )
                            {
                                polygons.push_back( polygon );
                            }
                        }
                    }
                }
                if ( !polygons.empty() )
                {
                    result.emplace( id, std::move( polygons ) );
                }
            }
            return result;
        }

        /// Calls action( vertices ) for every choice of one copy per unique
        /// vertex (each list is not empty).
        template< typename Lists, typename Action >
        void for_each_combination( const Lists& copies, Action&& action )
        {
            // Counts like an odometer whose digit i runs over copies[i], the first digit turning
            // fastest. Lists of sizes 2, 1 and 2 give four calls, with choices (0, 0, 0), (1, 0,
            // 0), (0, 0, 1) and (1, 0, 1). The number of calls is the product of the sizes, so
            // repeated copies make it grow quickly.
            const auto nb = copies.size();
            absl::InlinedVector< std::size_t, 4 > choice( nb, 0 );
            PolyhedronFacetVertices vertices( nb );
            while ( true )
            {
                for ( std::size_t i = 0; i < nb; i++ )
                {
                    vertices[i] = copies[i][choice[i]];
                }
                // The same buffer is refilled for the next choice, so action must not keep a
                // reference to it.
                action( vertices );
                std::size_t i = 0;
                // A digit that reaches its list's size goes back to 0 and carries into the next
                // one. When the carry passes the last digit, i equals nb and the walk is over.
                while ( i < nb && ++choice[i] == copies[i].size() )
                {
                    choice[i] = 0;
                    i++;
                }
                if ( i == nb )
                {
                    return;
                }
            }
        }

        // The block mesh is asked for facets by their vertices, so every combination of copies has
        // to be tried, unlike in surface_polygons, which starts from one edge.
        absl::flat_hash_map< uuid, std::vector< PolyhedronFacet > >
        block_facets( const BRep& model,
                      absl::Span< const index_t > unique_vertices )
        {
            absl::flat_hash_map< uuid, std::vector< PolyhedronFacet > > result;
            if ( unique_vertices.size() < 3 )
            {
                return result;
            }
            for ( const auto& [id, copies] :
                  copies_in_components( model,
                                        unique_vertices,
                                        Block< 3 >::component_type_static() ) )
            {
                const auto& mesh = model.block( id ).mesh();
                std::vector< PolyhedronFacet > facets;
                for_each_combination(
                  copies,
                  [&]( const PolyhedronFacetVertices& vertices )
                  {
                      for ( const auto& facet :
                            mesh.polyhedra_from_facet_vertices( vertices ) )
                      {
                          // The facets of two adjacent polyhedra are different handles, so this
                          // check keeps both and drops only a handle already listed.
                          if ( !contains( facets, facet ) )
                          {
                              facets.push_back( facet );
                          }
                      }
                  } );
                if ( !facets.empty() )
                {
                    result.emplace( id, std::move( facets ) );
                }
            }
            return result;
        }

        template< typename Result, index_t dimension >
        Result polygon_model_polygons( const Model< dimension >& model,
                                       const Surface< dimension >& surface,
                                       index_t polygon )
        {
            // The ids keep the polygon's vertex order, so the first two are the ends of one of its
            // edges, as surface_polygons needs.
            const auto unique_vertices =
              to_unique_vertices( model,
                                  surface.component_id(),
                                  surface.mesh().polygon_vertices( polygon ) );
            Result result;
            result.surface_polygons =
              surface_polygons( model, absl::MakeConstSpan( unique_vertices ) );
            if constexpr ( dimension == 3 )
            {
                result.block_facets =
                  block_facets( static_cast< const BRep& >( model ),
                                absl::MakeConstSpan( unique_vertices ) );
            }
            // Comes after the search so that the polygon is appended only if missing, as when a
            // vertex is NO_ID.
            auto& list = result.surface_polygons[surface.id()];
            if ( !contains( list, polygon ) )
            {
                list.push_back( polygon );
            }
            return result;
        }
    } // namespace

    // Pairs the copies from two lists that lie in the same component of the given type. It does
    // not look at any mesh, so a pair is not proof of an edge. With first holding A:1, A:2 and
    // B:5, and second holding A:7 and C:9, the result is A with {1, 7} and {2, 7}; B and C get no
    // key.
    absl::flat_hash_map< uuid, std::vector< std::array< index_t, 2 > > >
    component_mesh_vertex_pairs( absl::Span< const ComponentMeshVertex > first,
                                 absl::Span< const ComponentMeshVertex > second,
                                 const ComponentType& type )
    {
        absl::flat_hash_map< uuid, std::vector< std::array< index_t, 2 > > >
          result;
        for ( const auto& from : first )
        {
            // Checking the type on this side is enough, since the other copy must have the same
            // component id.
            if ( from.component_id.type() != type )
            {
                continue;
            }
            for ( const auto& to : second )
            {
                if ( to.component_id.id() == from.component_id.id() )
                {
                    result[from.component_id.id()].push_back(
                      { from.vertex, to.vertex } );
                }
            }
        }
        return result;
    }
} // namespace quarn

namespace quarn
{
    // Finds two copies of one unique vertex whose points differ. The first copy with a point is
    // the reference, and the search stops at the first later copy that differs from it: points P,
    // P, Q, R report P and Q, and R is not looked at. nullopt means that no copy differs from the
    // reference or that fewer than two copies have a point.
    std::optional< UniqueVertexCopiesApart > unique_vertex_copies_apart(
      const BRep& model, index_t unique_vertex )
    {
        // Points are looked up for corners, lines and surfaces; a copy in another component type,
        // such as a block, gives nullopt and is skipped. The explicit return type is needed
        // because the branches return different types.
        const auto point = [&model]( const ComponentMeshVertex& copy )
          -> std::optional< Point< 3 > > {
            const auto& type = copy.component_id.type();
            const auto& id = copy.component_id.id();
            if ( type == Corner< 3 >::component_type_static() )
            {
                return model.corner( id ).mesh().point( copy.vertex );
            }
            if ( type == Line< 3 >::component_type_static() )
            {
                return model.line( id ).mesh().point( copy.vertex );
            }
            if ( type == Surface< 3 >::component_type_static() )
            {
                return model.surface( id ).mesh().point( copy.vertex );
            }
            return std::nullopt;
        };
        std::optional< UniqueVertexCopiesApart > apart;
        for ( const auto& copy : model.component_mesh_vertices( unique_vertex ) )
        {
            const auto at = point( copy );
            if ( !at )
            {
                continue;
            }
            if ( !apart )
            {
                apart = UniqueVertexCopiesApart{ copy, *at, copy, *at };
            }
            else if ( *at != apart->first_point )
            {
                apart->other = copy;
                apart->other_point = *at;
                return apart;
            }
        }
        return std::nullopt;
    }

    std::array< index_t, 2 > edge_unique_vertices( const BRep& model,
                                                   const Line< 3 >& line,
                                                   index_t edge )
    {
        return edge_unique_vertices_impl( model, line, edge );
    }

    std::array< index_t, 2 > edge_unique_vertices( const Section& model,
                                                   const Line< 2 >& line,
                                                   index_t edge )
    {
        return edge_unique_vertices_impl( model, line, edge );
    }

    std::array< index_t, 2 > edge_unique_vertices( const BRep& model,
                                                   const Surface< 3 >& surface,
                                                   const PolygonEdge& edge )
    {
        return edge_unique_vertices_impl( model, surface, edge );
    }

    std::array< index_t, 2 > edge_unique_vertices( const Section& model,
                                                   const Surface< 2 >& surface,
                                                   const PolygonEdge& edge )
    {
        return edge_unique_vertices_impl( model, surface, edge );
    }

    std::array< index_t, 2 > edge_unique_vertices(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge )
    {
        return to_unique_vertices(
          model,
          block.component_id(),
          block.mesh().polyhedron_facet_edge_vertices( edge ) );
    }

    // Ids in the polygon's own order, one per vertex, with repeats kept. This order suits the
    // polygon searches, which start from the first two.
    PolygonVertices polygon_unique_vertices( const BRep& model,
                                             const Surface< 3 >& surface,
                                             index_t polygon )
    {
        return to_unique_vertices( model,
                                   surface.component_id(),
                                   surface.mesh().polygon_vertices( polygon ) );
    }

    PolygonVertices polygon_unique_vertices( const Section& model,
                                             const Surface< 2 >& surface,
                                             index_t polygon )
    {
        return to_unique_vertices( model,
                                   surface.component_id(),
                                   surface.mesh().polygon_vertices( polygon ) );
    }

    // The overload for a block facet follows the order of the facet's vertices, which
    // component_mesh_polygons passes on to both of its searches.
    PolyhedronFacetVertices polygon_unique_vertices(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacet& facet )
    {
        return to_unique_vertices(
          model,
          block.component_id(),
          block.mesh().polyhedron_facet_vertices( facet ) );
    }

    PolyhedronVertices polyhedron_unique_vertices( const BRep& model,
                                                   const Block< 3 >& block,
                                                   index_t polyhedron )
    {
        return to_unique_vertices(
          model,
          block.component_id(),
          block.mesh().polyhedron_vertices( polyhedron ) );
    }

    BRepComponentMeshEdges component_mesh_edges( const BRep& model,
                                                 const Line< 3 >& line,
                                                 index_t edge )
    {
        return line_model_edges< BRepComponentMeshEdges >( model, line, edge );
    }

    SectionComponentMeshEdges component_mesh_edges( const Section& model,
                                                    const Line< 2 >& line,
                                                    index_t edge )
    {
        return line_model_edges< SectionComponentMeshEdges >(
          model, line, edge );
    }

    BRepComponentMeshEdges component_mesh_edges( const BRep& model,
                                                 const Surface< 3 >& surface,
                                                 const PolygonEdge& edge )
    {
        return surface_model_edges< BRepComponentMeshEdges >(
          model, surface, edge );
    }

    SectionComponentMeshEdges component_mesh_edges( const Section& model,
                                                    const Surface< 2 >& surface,
                                                    const PolygonEdge& edge )
    {
        return surface_model_edges< SectionComponentMeshEdges >(
          model, surface, edge );
    }

    BRepComponentMeshEdges component_mesh_edges(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacetEdge& edge )
    {
        const auto& mesh = block.mesh();
        // Must stay a named local: KnownBlockEdge refers to it during the search, and the
        // comparison below uses it again.
        const auto vertices = mesh.polyhedron_facet_edge_vertices( edge );
        auto result = model_edges< BRepComponentMeshEdges >(
          model,
          edge_unique_vertices( model, block, edge ),
          KnownBlockEdge{ block.id(), vertices, edge } );
        // Vertices are compared in order here, unlike for surfaces: a facet edge running the other
        // way does not count as the same entry. When the search took the known edge as is, it is
        // already listed and nothing changes.
        force_element( result.block_edges,
                       block.id(),
                       edge,
                       [&]( const PolyhedronFacetEdge& other ) {
                           return mesh.polyhedron_facet_edge_vertices(
                                    other ) == vertices;
                       } );
        return result;
    }

    BRepComponentMeshPolygons component_mesh_polygons(
      const BRep& model,
      const Surface< 3 >& surface,
      index_t polygon )
    {
        return polygon_model_polygons< BRepComponentMeshPolygons >(
          model, surface, polygon );
    }

    SectionComponentMeshPolygons component_mesh_polygons(
      const Section& model,
      const Surface< 2 >& surface,
      index_t polygon )
    {
        return polygon_model_polygons< SectionComponentMeshPolygons >(
          model, surface, polygon );
    }

    BRepComponentMeshPolygons component_mesh_polygons(
      const BRep& model,
      const Block< 3 >& block,
      const PolyhedronFacet& facet )
    {
        // One vertex order serves both searches; its first two entries should be the ends of a
        // facet edge, which is what surface_polygons starts from.
        const auto unique_vertices =
          polygon_unique_vertices( model, block, facet );
        BRepComponentMeshPolygons result;
        result.surface_polygons =
          surface_polygons( model, absl::MakeConstSpan( unique_vertices ) );
        result.block_facets =
          block_facets( model, absl::MakeConstSpan( unique_vertices ) );
        // The facet of the polyhedron on the other side is a separate entry, so the given one is
        // appended and does not replace it.
        auto& list = result.block_facets[block.id()];
        if ( !contains( list, facet ) )
        {
            list.push_back( facet );
        }
        return result;
    }

    namespace detail
    {
        // The detail functions take unique vertices instead of an element, so no entry is forced:
        // a component appears only if the search finds a match in it.
        absl::flat_hash_map< uuid, std::vector< index_t > >
        line_component_mesh_edges(
          const BRep& model,
          const std::array< index_t, 2 >& unique_vertices )
        {
            return line_edges( model, unique_vertices );
        }

        absl::flat_hash_map< uuid, std::vector< index_t > >
        line_component_mesh_edges(
          const Section& model,
          const std::array< index_t, 2 >& unique_vertices )
        {
            return line_edges( model, unique_vertices );
        }

        absl::flat_hash_map< uuid, std::vector< PolygonEdge > >
        surface_component_mesh_edges(
          const BRep& model,
          const std::array< index_t, 2 >& unique_vertices )
        {
            return surface_edges( model, unique_vertices );
        }

        absl::flat_hash_map< uuid, std::vector< PolygonEdge > >
        surface_component_mesh_edges(
          const Section& model,
          const std::array< index_t, 2 >& unique_vertices )
        {
            return surface_edges( model, unique_vertices );
        }

        absl::flat_hash_map< uuid, std::vector< PolyhedronFacetEdge > >
        block_component_mesh_edges(
          const BRep& model,
          const std::array< index_t, 2 >& unique_vertices )
        {
            // No edge is known here, so each pair of copies goes through the mesh look-up.
            return block_edges( model, unique_vertices );
        }

        // The first two unique vertices must be neighbours in the polygons sought; fewer than two
        // give an empty map.
        absl::flat_hash_map< uuid, std::vector< index_t > >
        surface_component_mesh_polygons(
          const BRep& model,
          absl::Span< const index_t > unique_vertices )
        {
            return surface_polygons( model, unique_vertices );
        }

        absl::flat_hash_map< uuid, std::vector< index_t > >
        surface_component_mesh_polygons(
          const Section& model,
          absl::Span< const index_t > unique_vertices )
        {
            return surface_polygons( model, unique_vertices );
        }

        // Needs at least three unique vertices, otherwise the map is empty.
        absl::flat_hash_map< uuid, std::vector< PolyhedronFacet > >
        block_component_mesh_polygons(
          const BRep& model,
          absl::Span< const index_t > unique_vertices )
        {
            return block_facets( model, unique_vertices );
        }
    } // namespace detail
} // namespace quarn

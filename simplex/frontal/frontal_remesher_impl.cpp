/*
 * Sets up the working state of the frontal remesher and records front edges and output points in
 * it. The constructor binds the background surface with its builder and modifier, and
 * initialize_attributes adds the per-triangle attributes. add_queue_element registers a macro
 * edge: its ends get points in the remeshed surface through add_remeshed_point, then the edge goes
 * into the queue and into two lists that share one index. The "vertex info" attribute links each
 * background vertex to its output point, with NO_ID for a vertex that has none.
 */
#include <kernova/basic/exception.h>
#include <simplex/frontal/detail/frontal_remesher_impl.h>

namespace quarn::internal
{
    // The filter set below receives `this` as a raw pointer, so the object must stay at the same
    // address for as long as cut_workspace can call it.
    template< index_t dimension >
    FrontalRemesher< dimension >::Impl::Impl(
      FrontalRemesher< dimension >& frontal_remesher,
      const TriangulatedSurface< dimension >& background_surface,
      TriangulatedSurfaceBuilder< dimension >& background_builder,
      TriangulatedSurfaceEpsilonModifier< dimension >& background_modifier )
      : remesher( frontal_remesher )
      , background( background_surface )
      , builder( background_builder )
      , modifier( background_modifier )
      , vertex_info( background_surface.vertex_attribute_manager()
                       .template find_or_create_attribute< VariableAttribute,
                                                           index_t >(
                         "vertex info", NO_ID, AttributeProperties{} ) )
    {
        // An edge off a cut is carried over for the macro edges its origins
        // list; the cuts leave out those whose origins list none (about 97
        // in 100), whose carrying over did nothing.
        cut_workspace.set_off_cut_filter(
          []( const void* context, const PolygonEdge& edge,
              const PolygonEdge& origin )
          {
              return origin != edge &&
                     !static_cast< const Impl* >( context )
                        ->macro_edges( origin )
                        .empty();
          },
          this );
    }

    template< index_t dimension >
    FrontalRemesher< dimension >::Impl::~Impl() = default;

    // Follows both ends through the modifier's renumbering. Without it, the stored ids could name
    // vertices that a cut has merged or replaced.
    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::MacroEdgesInfo::update(
      const VerticesModifier& vertex_modifier )
    {
        from = vertex_modifier.updated_vertex( from );
        to = vertex_modifier.updated_vertex( to );
    }

    // Gives a background edge a key that does not depend on the side it is seen from. A forward
    // edge is moved to its twin in the adjacent triangle; with no triangle across, it stays as
    // given and is flagged as border.
    template< index_t dimension >
    FrontalRemesher< dimension >::Impl::MacroPolygonEdge::MacroPolygonEdge(
      const OrientedPolygonEdge& oriented,
      const TriangulatedSurface< dimension >& surface )
      : edge( oriented.edge )
    {
        // Read inline: every polygon edge of a macro triangle's sides.
        const auto& start = oriented.edge;
        // Edge e of a triangle runs from corner e to the next one, so edge 2 wraps round and joins
        // corners 2 and 0.
        vertices = { surface.polygon_vertex( PolygonVertex{ start } ),
                     surface.polygon_vertex(
                       { start.polygon_id,
                         static_cast< local_index_t >(
                           start.edge_id == 2 ? 0 : start.edge_id + 1 ) } ) };
        // Sorted ends make both triangles agree: one reads the edge as 7-3, the other as 3-7, and
        // both store 3-7.
        if ( vertices[1] < vertices[0] )
        {
            std::swap( vertices[0], vertices[1] );
        }
        if ( oriented.forward )
        {
            if ( const auto adjacent =
                   quarn::detail::adjacent_triangle_edge( surface,
                                                          oriented.edge ) )
            {
                edge = adjacent.value();
            }
            else
            {
                border = true;
            }
        }
    }

    template< index_t dimension >
    void FrontalRemesher< dimension >::Impl::initialize_attributes()
    {
        auto& vertices = background.vertex_attribute_manager();
        // Cutting adds vertices and triangles to the background. Room for ten times the starting
        // number, 10000 for 1000 vertices, spares the attributes repeated growth.
        vertices.reserve( 10 * background.nb_vertices() );
        auto& polygons = background.polygon_attribute_manager();
        polygons.reserve( 10 * background.nb_polygons() );
        triangle_info =
          polygons.template find_or_create_attribute< VariableAttribute,
                                                      index_t >(
            "triangle info", NO_ID, AttributeProperties{} );
        // One entry for each of the triangle's three edges; NO_ID means that no macro edge is
        // listed there.
        const TriangleMacroEdges no_macro_edge{ NO_ID, NO_ID, NO_ID };
        edge_info =
          polygons.template find_or_create_attribute< VariableAttribute,
                                                      TriangleMacroEdges >(
            "edge info", no_macro_edge, AttributeProperties{} );
    }

    // Returns the index of the new macro edge. `triangle` is the one already built on it, and the
    // second slot waits for the triangle on the other side; process_queue_element reads a first
    // slot of NO_ID as a border macro edge.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::add_queue_element(
      index_t vertex0,
      index_t vertex1,
      index_t triangle,
      BORDER_TYPE type )
    {
        // Both ends are checked before anything is changed, so a throw leaves the queue and the
        // lists as they were.
        for ( const auto vertex : { vertex0, vertex1 } )
        {
            if ( vertex >= background.nb_vertices() )
            {
                throw KernovaException(
                  "[Frontal::add_queue_element] Vertex ", vertex,
                  " is past the background surface's ",
                  background.nb_vertices(), " vertices" );
            }
        }
        edges();
        MacroEdge edge{ remesher, vertex0, vertex1, type };
        add_remeshed_point( vertex0, false );
        add_remeshed_point( vertex1, false );
        const auto id = nb_macro_edges();
        queue.push( std::move( edge ) );
        macro_edge_ends.emplace_back( vertex0, vertex1 );
        macro_edge_triangles.emplace_back( triangle, NO_ID );
        // The two lists are read with the same macro edge id, so they have to stay the same
        // length.
        if ( macro_edge_ends.size() != macro_edge_triangles.size() )
        {
            throw KernovaException(
              "[Frontal::add_queue_element] Database just broke" );
        }
        return id;
    }

    // Creates the output point on the first call for a vertex and returns that same point on later
    // ones. `locked` and `origin` count on the first call only: since add_queue_element passes
    // false, a vertex to be locked must be added before it becomes an end of a queued edge.
    template< index_t dimension >
    index_t FrontalRemesher< dimension >::Impl::add_remeshed_point(
      index_t vertex,
      bool locked,
      index_t origin )
    {
        if ( !is_macro_vertex( vertex ) )
        {
            const auto output =
              remesher.remeshed_builder().create_point( background.point( vertex ) );
            vertex_info->set_value( vertex, output );
            remesher.add_mapping( origin == NO_ID ? vertex : origin, locked );
        }
        return vertex_info->value( vertex );
    }

    // The member templates are defined in source files, so both dimensions are instantiated
    // explicitly; a further dimension would need its own line.
    template class FrontalRemesher< 2 >::Impl;
    template class FrontalRemesher< 3 >::Impl;
} // namespace quarn::internal

/*
 * Keeps a graph whose nodes stand for mesh elements and whose edges stand for pairs of them in
 * contact. One table per element kind maps an element to its node, and a vertex attribute on the
 * graph maps the node back to its element, so lookups work both ways. Adding an element goes
 * through the range check of its table first, then creates the node only if the slot still holds
 * NO_ID. The public methods forward to the Impl, which owns the graph, its builder and the tables.
 */
#include <explicit/mesh_elements_map.h>
#include <explicit/meshes.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/graph_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/graph.h>
#include <kernova/mesh/core/point_set.h>
#include <kernova/mesh/core/triangulated_surface.h>

namespace quarn
{
    // A slot in the tables and the attribute value of its node are written together in
    // find_or_create, so the two directions always agree.
    class MeshElementsMap::Impl
    {
    public:
        explicit Impl( const Meshes& meshes )
          : graph( Graph::create() ),
            builder( GraphBuilder::create( *graph ) ),
            node_element(
              graph->vertex_attribute_manager()
                .find_or_create_attribute< VariableAttribute,
                                           ComponentMeshElement >(
                  "cme_attribute",
                  ComponentMeshElement{ ComponentID{}, NO_ID } ) )
        {
            for ( const auto& surface : meshes.surfaces )
            {
                // The table is a vector of one NO_ID slot per polygon: a surface of two polygons
                // starts as { NO_ID, NO_ID }. If a uuid comes twice, the first table stays.
                tables.polygons.try_emplace( surface.get().id(),
                                             surface.get().nb_polygons(), NO_ID );
            }
            for ( const auto& curve : meshes.curves )
            {
                tables.edges.try_emplace(
                  curve.get().id(), curve.get().nb_edges(), NO_ID );
            }
            for ( const auto& point_set : meshes.point_sets )
            {
                tables.points.try_emplace( point_set.get().id(),
                                           point_set.get().nb_vertices(), NO_ID );
            }
        }

        // Picks the table by type, then checks uuid and index before handing it out, so callers
        // can index the result directly. A type other than "Surface" and "Line" falls through to
        // the points table.
        std::vector< index_t >& table_entry( const ComponentMeshElement& element )
        {
            const auto& type = element.component_id.type().get();
            auto& lists = type == "Surface"
                            ? tables.polygons
                            : ( type == "Line" ? tables.edges : tables.points );
            const auto found = lists.find( element.component_id.id() );
            if ( found == lists.end() ||
                 element.element_id >= found->second.size() )
            {
                throw KernovaException(
                  "[MeshElementsMap::find_or_create_graph_vertex] Element ",
                  element.element_id, " of ", element.component_id.string(),
                  " is outside the map" );
            }
            return found->second;
        }

        index_t find_or_create( const ComponentMeshElement& element )
        {
            auto& nodes = table_entry( element );
            // A reference into the table, so that assigning the new vertex below also fills the
            // slot. It stays valid because the tables are not resized after construction.
            auto& node = nodes[element.element_id];
            if ( node == NO_ID )
            {
                node = builder->create_vertex();
                node_element->set_value( node, element );
            }
            return node;
        }

        MeshElementLists tables;
        // Declared before the builder and the attribute because both are initialised from
        // `*graph`, and members are initialised in declaration order.
        std::unique_ptr< Graph > graph;
        std::unique_ptr< GraphBuilder > builder;
        std::shared_ptr< VariableAttribute< ComponentMeshElement > >
          node_element;
    };

    MeshElementsMap::MeshElementsMap( const Meshes& meshes )
      : impl_( std::make_unique< Impl >( meshes ) )
    {
    }

    // Defaulted here, where Impl is a complete type, as unique_ptr needs to destroy it. A
    // moved-from map has no Impl left and can only be assigned to or destroyed.
    MeshElementsMap::MeshElementsMap( MeshElementsMap&& ) noexcept = default;
    MeshElementsMap& MeshElementsMap::operator=(
      MeshElementsMap&& ) noexcept = default;
    MeshElementsMap::~MeshElementsMap() = default;

    index_t MeshElementsMap::find_or_create_graph_vertex(
      const ComponentMeshElement& element )
    {
        return impl_->find_or_create( element );
    }

    index_t MeshElementsMap::add_isolated_graph_node(
      const ComponentMeshElement& element )
    {
        return impl_->find_or_create( element );
    }

    void MeshElementsMap::add_pair( const ComponentMeshElement& element0,
                                    const ComponentMeshElement& element1 )
    {
        // Called for its check alone: a bad `element1` throws here, before `element0` could
        // receive a node. Without it, a refused pair would leave a lone node behind.
        impl_->table_entry( element1 );
        const auto node0 = impl_->find_or_create( element0 );
        const auto node1 = impl_->find_or_create( element1 );
        if ( !impl_->graph->edge_from_vertices( node0, node1 ) )
        {
            impl_->builder->create_edge( node0, node1 );
        }
    }

    index_t MeshElementsMap::nb_pairs() const
    {
        return impl_->graph->nb_edges();
    }

    std::pair< ComponentMeshElement, ComponentMeshElement >
      MeshElementsMap::pair( index_t pair_index ) const
    {
        const auto& nodes = impl_->graph->edge_vertices( pair_index );
        return { impl_->node_element->value( nodes[0] ),
                 impl_->node_element->value( nodes[1] ) };
    }

    bool MeshElementsMap::contains_elements() const
    {
        return impl_->graph->nb_vertices() > 0;
    }

    const Graph& MeshElementsMap::graph() const
    {
        return *impl_->graph;
    }

    const MeshElementLists::Lists& MeshElementsMap::surface_polygons() const
    {
        return impl_->tables.polygons;
    }

    const MeshElementLists::Lists& MeshElementsMap::curve_edges() const
    {
        return impl_->tables.edges;
    }

    const MeshElementLists::Lists& MeshElementsMap::point_set_points() const
    {
        return impl_->tables.points;
    }

    // Calling nb_elements() on this result counts table slots, including those at NO_ID, and not
    // the nodes of the graph.
    const MeshElementLists& MeshElementsMap::element_maps() const
    {
        return impl_->tables;
    }

    MeshElementLists MeshElementsMap::get_connected_component_elements(
      absl::Span< const index_t > nodes ) const
    {
        MeshElementLists result;
        for ( const auto node : nodes )
        {
            const auto& element = impl_->node_element->value( node );
            const auto& type = element.component_id.type().get();
            // Stricter than table_entry: an element of another type has a node and a slot in the
            // points table, yet gets nullptr here and is left out.
            auto* lists = type == "Surface"
                            ? &result.polygons
                            : ( type == "Line"
                                  ? &result.edges
                                  : ( type == "Corner" ? &result.points
                                                       : nullptr ) );
            if ( lists != nullptr )
            {
                ( *lists )[element.component_id.id()].push_back(
                  element.element_id );
            }
        }
        return result;
    }
} // namespace quarn

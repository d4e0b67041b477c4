#pragma once

#include <absl/types/span.h>
#include <explicit/mesh_element_lists.h>
#include <kernova/model/components/component_type.h>
#include <memory>
#include <utility>

namespace quarn
{
    class Graph;
    struct Meshes;

    /// The graph of stored elements in contact: one node per element ("Surface"
    /// polygon, "Line" edge or "Corner" point-set vertex of a stored mesh),
    /// one edge per pair of elements in contact. Each connected component is
    /// one group of crossing elements. Nodes are found from elements in
    /// constant time through one table per element kind.
    class MeshElementsMap
    {
    public:
        class Impl;

        /// One table entry per element of every mesh, at the element counts
        /// of this moment.
        explicit MeshElementsMap( const Meshes& meshes );
        MeshElementsMap( MeshElementsMap&& ) noexcept;
        MeshElementsMap& operator=( MeshElementsMap&& ) noexcept;
        ~MeshElementsMap();

        /// The node of the element, created when missing. "Surface" elements
        /// are polygons, "Line" elements edges, any other type point-set
        /// vertices. Refuses with KernovaException an element of a mesh the
        /// map was not built on, or an index at or past that mesh's element
        /// count at construction.
        index_t find_or_create_graph_vertex(
          const ComponentMeshElement& element );

        /// The node of an element in contact with nothing found as a pair.
        index_t add_isolated_graph_node( const ComponentMeshElement& element );

        /// Joins the two elements' nodes, unless they are already joined.
        void add_pair( const ComponentMeshElement& element0,
                       const ComponentMeshElement& element1 );

        [[nodiscard]] index_t nb_pairs() const;

        /// The elements at the ends of the graph edge, in its vertex order.
        [[nodiscard]] std::pair< ComponentMeshElement, ComponentMeshElement >
          pair( index_t pair_index ) const;

        /// Whether the graph has a node.
        [[nodiscard]] bool contains_elements() const;

        [[nodiscard]] const Graph& graph() const;

        /// Per surface uuid, the node of each polygon (NO_ID without one).
        [[nodiscard]] const MeshElementLists::Lists& surface_polygons() const;

        /// Per curve uuid, the node of each edge.
        [[nodiscard]] const MeshElementLists::Lists& curve_edges() const;

        /// Per point-set uuid, the node of each vertex.
        [[nodiscard]] const MeshElementLists::Lists& point_set_points() const;

        /// The three node tables (node indices per element, not elements).
        [[nodiscard]] const MeshElementLists& element_maps() const;

        /// The elements of the given nodes, in that order, by exact type:
        /// "Surface" to polygons, "Line" to edges, "Corner" to points; nodes
        /// of any other type are skipped.
        [[nodiscard]] MeshElementLists get_connected_component_elements(
          absl::Span< const index_t > nodes ) const;

    private:
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn

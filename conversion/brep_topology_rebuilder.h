#pragma once

#include <kernova/mesh/core/mesh_handles.h>
#include <kernova/model/brep.h>
#include <kernova/model/mapping.h>
#include <memory>
#include <vector>

namespace quarn
{
    /// A rebuilt model and what the input model's components, elements and
    /// vertices became in it.
    struct BRepRebuildResult
    {
        /// Per component type, input component to the new ones it became.
        ModelGenericMapping component_mapping;
        BRepMeshesElementMapping element_mapping;
        BRepMeshesVertexMapping vertex_mapping;
        BRep brep;
    };

    /// Rebuilds the corners, lines, surfaces and blocks of a model with
    /// meshed blocks, once recorded block facets must become surface facets
    /// and recorded surfaces must lose their mesh conformity. The new model
    /// is built from one solid gathering every block mesh; its component
    /// meshes take the mesh types and attributes of the input components
    /// they come from.
    ///
    /// Preconditions: every block of the model is meshed; the model outlives
    /// the rebuilder and is never modified by it.
    class BRepTopologyRebuilder
    {
    public:
        /// Raises KernovaException naming the first block without
        /// polyhedron.
        explicit BRepTopologyRebuilder( const BRep& model );
        ~BRepTopologyRebuilder();

        /// Records facets of the block's mesh to become surface facets;
        /// recording a block twice keeps both records. Raises
        /// KernovaException, recording nothing, for a block of another model
        /// or a facet past the block mesh's polyhedra or their facets.
        void add_block_facets_to_topology( const Block< 3 >& block,
                                           std::vector< PolyhedronFacet > facets );

        /// Records a surface of the model along which the block meshes are
        /// cut apart (once, however often it is recorded). Raises
        /// KernovaException for a surface of another model.
        void remove_conformity_on_model_surface( const Surface< 3 >& surface );

        /// The new model and the mappings. Cuts the rebuilder's own solid
        /// when surfaces were recorded: call it once. Raises
        /// KernovaException when a polygon of an internal surface, or of a
        /// surface between two blocks, does not have block facets on both
        /// sides, when a line edge or a recorded facet has no element
        /// in the gathered solid, and, before cutting anything, when a
        /// surface without conformity does not cut its block apart (its
        /// two sides would stay joined along one of its edges).
        BRepRebuildResult rebuild();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn

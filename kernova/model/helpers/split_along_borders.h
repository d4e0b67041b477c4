#pragma once

#include <kernova/model/components/component_type.h>
#include <kernova/model/model_forward.h>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn::detail
{
    /// Splits every surface mesh vertex whose polygons fall into several
    /// fans connected through adjacencies: the fan holding the vertex's link
    /// keeps it, each other fan gets a new vertex (same point, assignable
    /// attributes copied) tied to the same unique vertex. Model is BRep or
    /// Section.
    template< typename Model >
    class SplitAlongSurfaceMeshBorders
    {
    public:
        using Builder = std::conditional_t< std::is_same_v< Model, BRep >,
                                            BRepBuilder,
                                            SectionBuilder >;

        explicit SplitAlongSurfaceMeshBorders( Model& model );
        SplitAlongSurfaceMeshBorders( Model& model, Builder& builder );
        ~SplitAlongSurfaceMeshBorders();

        /// {split vertex, created vertex} for each created vertex, surfaces
        /// in model order.
        std::vector< std::pair< ComponentMeshVertex, ComponentMeshVertex > >
        split_all_surfaces();

    private:
        Model& model_;
        std::unique_ptr< Builder > own_builder_;
        Builder& builder_;
    };

    /// The same for block meshes, with polyhedra connected through facet
    /// adjacencies.
    class SplitAlongBlockMeshBorders
    {
    public:
        SplitAlongBlockMeshBorders( BRep& model, BRepBuilder& builder );

        std::vector< std::pair< ComponentMeshVertex, ComponentMeshVertex > >
        split_all_blocks();

    private:
        BRep& model_;
        BRepBuilder& builder_;
    };
} // namespace quarn::detail

#pragma once

#include <absl/container/flat_hash_map.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/model/brep_builder.h>
#include <memory>

namespace quarn
{
    namespace internal
    {
        class BackgroundBRep;
        class BackgroundSolidBuilder;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// Write access to a background model, including the macro
        /// information of its blocks. The model must outlive the builder.
        class BackgroundBRepBuilder : public BRepBuilder
        {
        public:
            explicit BackgroundBRepBuilder( BackgroundBRep& model );
            ~BackgroundBRepBuilder() override;

            /// Adds a copy of the other model's components (new uuids).
            void copy( const BackgroundBRep& from );

            /// A new builder of the block's background solid, from the mesh
            /// builder factory. std::bad_cast when the block mesh is not a
            /// background solid; KernovaException "Cannot create mesh
            /// builder with key: <impl>" when the factory gives no
            /// background solid builder.
            [[nodiscard]] std::unique_ptr< BackgroundSolidBuilder >
            background_solid_builder( const uuid& block );

            /// Builders of block background solids by block, kept by a
            /// caller across calls while no block mesh is replaced.
            using SolidBuilders =
              absl::flat_hash_map< uuid,
                                   std::unique_ptr< BackgroundSolidBuilder > >;

            /// The builder of the block's background solid in `builders`,
            /// made by background_solid_builder when missing.
            static BackgroundSolidBuilder& cached_solid_builder(
              BackgroundBRepBuilder& builder,
              SolidBuilders& builders,
              const uuid& block );

            /// Records {component, component_vertex} on every block vertex
            /// tied to the unique vertex (in every block), unless already
            /// there.
            void add_macro_vertex_info( const uuid& component,
                                        index_t component_vertex,
                                        index_t unique_vertex );

            /// Same, with the block solids' builders taken from (and added
            /// to) `builders`.
            void add_macro_vertex_info( const uuid& component,
                                        index_t component_vertex,
                                        index_t unique_vertex,
                                        SolidBuilders& builders );

            /// Carries the macro information of every block record of a
            /// model edit over to the new elements.
            void update_information(
              const BRepGeometricModifier::BRepCollapsePolygonEdgeInfo& info );
            void update_information(
              const BRepGeometricModifier::BRepSplitPolygonEdgeInfo& info );
            void update_information(
              const BRepGeometricModifier::BRepSplitTetrahedronInfo& info );
            void update_information(
              const BRepGeometricModifier::BRepSplitTriangleInfo& info );

            /// In every block holding both, adds the macro information of
            /// the block vertices of each merged unique vertex to the block
            /// vertex of the kept one.
            void update_vertex( const MultiMapping< index_t >& unique_vertices );

            /// Every block mesh becomes a background solid (no check).
            void convert_blocks_to_background_solid();

            /// Every block's background solid becomes a plain tetrahedral
            /// solid (no check: see BackgroundBRep::release_brep).
            void convert_blocks_to_tetrahedral_solid();

        private:
            BackgroundBRep& model_;
        };
    } // namespace internal
} // namespace quarn

#pragma once

#include <absl/container/flat_hash_map.h>
#include <common/metric/metric.h>
#include <kernova/basic/named_type.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/mapping.h>
#include <memory>
#include <type_traits>
#include <vector>

namespace quarn
{
    class BRep;
    class Section;
    class BRepBuilder;
    class SectionBuilder;
    class BRepGeometricModifier;
    class SectionGeometricModifier;
    class ComponentID;
} // namespace quarn

namespace quarn
{
    /// The state every stage of one remeshing shares: the model being
    /// remeshed (the background model: the input, moved in, with its long
    /// surface edges split), the output model the stages build, a builder
    /// and an editor for each, the metric, and the one-to-one mapping
    /// between background and output components.
    ///
    /// Both constructors refuse, with KernovaException and before the input
    /// is moved from: a non-finite coordinate in any component mesh
    /// ("[RemeshingData] <component> vertex <index> has a non-finite
    /// coordinate") and an output model that already holds a component or a
    /// unique vertex ("[RemeshingData] The output model must be empty").
    /// Every metric value the split reads must be a number above 1e-6. On a
    /// later failure the input is lost (destroyed with the half-built
    /// state) and the output model may hold copied components. The output
    /// model and the metric must outlive the remeshing data.
    template< typename M >
    class RemeshingData
    {
    public:
        static constexpr index_t dimension = M::dim;
        using Builder =
          std::conditional_t< dimension == 3, BRepBuilder, SectionBuilder >;
        using Modifier = std::conditional_t< dimension == 3,
                                             BRepGeometricModifier,
                                             SectionGeometricModifier >;
        /// Per component type name, the background components to remesh.
        using ComponentFilter =
          absl::flat_hash_map< ComponentType, std::vector< uuid > >;

        /// Splits every surface while a task copies the components and
        /// their relationships into the output, with empty meshes. Refuses
        /// first, with check_remeshed_size's KernovaException, an input
        /// whose remeshing to the metric is expected to exceed
        /// max_remeshed_triangles() triangles or line edges.
        RemeshingData( M&& input,
                       M& output,
                       const Metric< dimension >& metric );
        /// Copies the input whole into the output, splits the surfaces
        /// listed under "Surface", then empties the output meshes of the
        /// listed "Line", "Surface" and (BRep only) "Block" components. A
        /// missing key, or a listed identifier unknown to the model, raises
        /// std::out_of_range; "Line" and "Block" are read after the split.
        RemeshingData( M&& input,
                       M& output,
                       const Metric< dimension >& metric,
                       const ComponentFilter& components );
        ~RemeshingData();

        RemeshingData( const RemeshingData& ) = delete;
        RemeshingData& operator=( const RemeshingData& ) = delete;
        RemeshingData( RemeshingData&& ) = delete;
        RemeshingData& operator=( RemeshingData&& ) = delete;

        /// The background model, its builder and its editor; refused with
        /// KernovaException once the background is released.
        [[nodiscard]] const M& background() const;
        [[nodiscard]] Builder& background_builder();
        [[nodiscard]] Modifier& background_modifier();
        /// Frees the background model, its builder and its editor, for the
        /// stages that read only the output; the mappings between
        /// background and output identifiers stay.
        void release_background();
        /// For a caller that reads no background surface mesh after
        /// remesh_surfaces and then releases the background: each surface
        /// remesher then empties the background surface's mesh once it has
        /// its own copy, so that the background meshes leave memory as the
        /// surfaces are remeshed instead of all at once afterwards. Drops
        /// the background editor's per-mesh editors (every edit of the
        /// background before must be cleaned). Refused with KernovaException
        /// once the background is released.
        void free_surfaces_once_copied();
        [[nodiscard]] bool frees_surfaces_once_copied() const;
        /// Empties the background surface's mesh (its unique vertices are
        /// kept). Only after free_surfaces_once_copied (else
        /// KernovaException); several surfaces may be freed at once by
        /// different threads.
        void free_copied_surface( const uuid& surface );
        [[nodiscard]] const M& output() const;
        [[nodiscard]] Builder& output_builder();
        [[nodiscard]] Modifier& output_modifier();
        [[nodiscard]] const Metric< dimension >& metric() const;
        [[nodiscard]] ModelCopyMapping& output_mapping();

        /// The output component the background component became; raises
        /// std::out_of_range when the type or the identifier is unmapped.
        [[nodiscard]] const uuid& output_id( const ComponentID& id ) const;
        /// The background component the output component came from; raises
        /// std::out_of_range when the type or the identifier is unmapped.
        [[nodiscard]] const uuid& from_output_id( const ComponentID& id ) const;

    public:
        class Impl;

    private:
        void check_background() const;

        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn

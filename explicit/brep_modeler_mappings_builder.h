#pragma once

#include <absl/types/span.h>
#include <explicit/solid_elements_indices.h>
#include <kernova/basic/mapping.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/mapping.h>
#include <memory>

namespace quarn
{
    class BRep;
    namespace internal
    {
        class BackgroundSolid;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    /// What the point sets, curves and surfaces inserted into a background
    /// solid became in the model converted from that solid: the component
    /// mapping ("Corner", "Line" and "Surface" entries), and the element and
    /// vertex mappings of the three kinds, from the inserted objects'
    /// elements and vertices to the model's component mesh elements and
    /// vertices.
    class BRepModelerMappingsBuilder
    {
    public:
        /// Copies the identifier lists of the inserted objects. The model
        /// must outlive the builder.
        BRepModelerMappingsBuilder( const BRep& model,
                                    absl::Span< const uuid > point_sets,
                                    absl::Span< const uuid > curves,
                                    absl::Span< const uuid > surfaces );
        BRepModelerMappingsBuilder( const BRepModelerMappingsBuilder& ) =
          delete;
        BRepModelerMappingsBuilder& operator=(
          const BRepModelerMappingsBuilder& ) = delete;
        ~BRepModelerMappingsBuilder();

        /// The mappings of the model converted from the solid with corners,
        /// lines and surfaces on the listed vertices, edges and facets.
        /// `vertices` maps solid vertices to model unique vertices and
        /// `elements` the listed vertices, edges and facets to model mesh
        /// elements, as the conversion returned them; the model's unique
        /// vertices must be those `vertices` names.
        ///
        /// Only records of the builder's objects are mapped: a record of
        /// another object (a failed insertion) is mapped nowhere. A point
        /// set vertex is mapped only on a listed vertex. A component mapping
        /// entry exists for a kind only when its list is not empty.
        ///
        /// Raises KernovaException, before mapping anything, for a listed
        /// index past the solid's vertices, edges or facets (the solid must
        /// have both indexes enabled, as a background solid has), and
        /// std::out_of_range when a listed element that carries a record of
        /// the builder's objects has no entry in `elements`, or a listed
        /// vertex carrying a point set vertex none in `vertices`.
        [[nodiscard]] ModelMappings build_mappings_from_background(
          const internal::BackgroundSolid& solid,
          const SolidElementsIndices& indices,
          const GenericMapping< index_t, index_t >& vertices,
          const IndexToModelMeshElementsMapping& elements );

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn

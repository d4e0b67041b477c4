#pragma once

#include <common/modifier/detail/model_geometric_modifier.h>

namespace quarn::internal
{
    /// Public operations shared by the BRep and Section editors, forwarded
    /// to the implementation object. The replacement map of the base
    /// relates unique vertices.
    template< typename Model >
    class ModelGeometricModifierFront : public VerticesModifier
    {
    public:
        static constexpr index_t dimension = ModelTraits< Model >::dimension;

        ModelGeometricModifierFront( ModelGeometricModifierFront&& ) noexcept;
        ~ModelGeometricModifierFront() override;

        [[nodiscard]] const Model& model() const;

        /// Component editors, created on first use and kept until the model
        /// editor dies.
        EdgedCurveModifier< dimension >& line_modifier(
          const Line< dimension >& line );
        TriangulatedSurfaceModifier< dimension >& surface_modifier(
          const Surface< dimension >& surface );

        [[nodiscard]] bool is_edge_active( const Line< dimension >& line,
                                           index_t edge ) const;
        [[nodiscard]] bool is_edge_active( const Surface< dimension >& surface,
                                           index_t edge ) const;
        [[nodiscard]] bool is_triangle_active(
          const Surface< dimension >& surface,
          index_t triangle ) const;

        [[nodiscard]] index_t updated_vertex( const Line< dimension >& line,
                                              index_t vertex ) const;
        [[nodiscard]] index_t updated_vertex(
          const Surface< dimension >& surface,
          index_t vertex ) const;
        [[nodiscard]] index_t updated_unique_vertex(
          index_t unique_vertex ) const;

        void move_point( index_t unique_vertex,
                         const Point< dimension >& point );
        /// Raise KernovaException when the unique vertex has no component
        /// mesh vertex.
        void translate_point( index_t unique_vertex,
                              const Vector< dimension >& translation );
        void rescale_point( index_t unique_vertex, double factor );
        void rescale_point( index_t unique_vertex,
                            const std::array< double, dimension >& factors );

        /// Unique vertices made beforehand for the merged vertices of the
        /// collapses of each listed surface (a surface and the number of its
        /// collapses at most): a collapse whose edge lies in that surface's
        /// mesh alone takes the next one of its surface's range instead of
        /// a new unique vertex, so that surfaces edited side by side number
        /// their merged vertices as one pass over them in the listed order
        /// would. The ranges follow one another from the first new unique
        /// vertex; the ones left unused are tied to nothing (the cleaning
        /// of unique vertices removes them). Replaces an earlier
        /// reservation; an empty list ends it. Raises KernovaException on a
        /// surface that is not the model's own or listed twice (reserving
        /// nothing), on a collapse past its surface's range, and, while a
        /// reservation holds, on a collapse that would need a new unique
        /// vertex (an edge of a line, a block, several surfaces or an
        /// unlisted surface): surfaces edited side by side read the list of
        /// unique vertices, which must not grow meanwhile. These refusals
        /// come before any mesh is edited.
        void reserve_collapse_vertices(
          absl::Span< const std::pair< uuid, index_t > > surfaces );

        ComponentMapping clean_edges_lines();
        ComponentMapping clean_triangles_surfaces();
        ComponentMapping clean_vertices_lines();
        ComponentMapping clean_vertices_surfaces();
        std::vector< index_t > clean_unique_vertices();

    protected:
        explicit ModelGeometricModifierFront(
          std::unique_ptr< ModelGeometricModifier< Model > > impl );
        ModelGeometricModifierFront& operator=(
          ModelGeometricModifierFront&& ) noexcept;

        [[nodiscard]] ModelGeometricModifier< Model >& base_impl() const
        {
            return *impl_;
        }

    private:
        std::unique_ptr< ModelGeometricModifier< Model > > impl_;
    };
} // namespace quarn::internal

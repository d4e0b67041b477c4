#pragma once

#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/vertex_set_builder.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class PointSet;

    template< index_t dimension >
    class PointSetBuilder : public VertexSetBuilder
    {
    public:
        ~PointSetBuilder() override;

        /// The builder of the mesh's implementation, from the builder factory.
        static std::unique_ptr< PointSetBuilder > create(
          PointSet< dimension >& mesh );

        index_t create_point( const Point< dimension >& point );

        void set_point( index_t vertex, const Point< dimension >& point );

        /// Copies points and attributes, not the identifier. The mesh must be
        /// empty.
        void copy( const PointSet< dimension >& from );

    protected:
        explicit PointSetBuilder( PointSet< dimension >& mesh );

        void do_create_vertices( index_t first, index_t nb ) override;
        void do_delete_vertices( const std::vector< bool >& to_delete,
                                 absl::Span< const index_t > old2new ) override;
        void do_permute_vertices(
          absl::Span< const index_t > old2new ) override;

    private:
        PointSet< dimension >& mesh_;
    };
} // namespace quarn

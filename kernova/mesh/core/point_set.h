#pragma once

#include <kernova/geometry/bounding_box.h>
#include <kernova/mesh/core/detail/vertex_points.h>
#include <kernova/mesh/core/vertex_set.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class PointSetBuilder;

    /// Vertices with coordinates.
    template< index_t dimension >
    class PointSet : public VertexSet
    {
        friend class PointSetBuilder< dimension >;

    public:
        ~PointSet() override;

        /// An empty mesh of the default implementation.
        static std::unique_ptr< PointSet > create();

        static std::unique_ptr< PointSet > create( const MeshImpl& impl );

        /// A mesh of the same implementation with the same content, indices,
        /// attributes and identifier.
        std::unique_ptr< PointSet > clone() const;

        /// "PointSet2D" or "PointSet3D".
        static MeshType type_name_static();

        MeshType type_name() const override;

        const Point< dimension >& point( index_t vertex ) const
        {
            return points_.point( vertex );
        }

        BoundingBox< dimension > bounding_box() const
        {
            return points_.bounding_box();
        }

    protected:
        PointSet();
        PointSet( PointSet&& other ) noexcept;
        PointSet& operator=( PointSet&& other ) noexcept;

    private:
        detail::VertexPoints< dimension > points_;
    };
} // namespace quarn

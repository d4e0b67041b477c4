#pragma once

#include <kernova/geometry/basic_objects.h>
#include <kernova/mesh/core/detail/vertex_points.h>
#include <kernova/mesh/core/graph.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class EdgedCurveBuilder;

    /// A graph whose vertices have coordinates.
    template< index_t dimension >
    class EdgedCurve : public Graph
    {
        friend class EdgedCurveBuilder< dimension >;

    public:
        ~EdgedCurve() override;

        /// An empty mesh of the default implementation.
        static std::unique_ptr< EdgedCurve > create();

        static std::unique_ptr< EdgedCurve > create( const MeshImpl& impl );

        /// A mesh of the same implementation with the same content, indices,
        /// attributes and identifier.
        std::unique_ptr< EdgedCurve > clone() const;

        /// "EdgedCurve2D" or "EdgedCurve3D".
        static MeshType type_name_static();

        MeshType type_name() const override;

        const Point< dimension >& point( index_t vertex ) const
        {
            return points_.point( vertex );
        }

        double edge_length( index_t edge ) const;

        Point< dimension > edge_barycenter( index_t edge ) const;

        /// The segment of the mesh's points, from end 0 to end 1.
        Segment< dimension > segment( index_t edge ) const
        {
            const auto& vertices = edge_vertices( edge );
            return { point( vertices[0] ), point( vertices[1] ) };
        }

        BoundingBox< dimension > bounding_box() const
        {
            return points_.bounding_box();
        }

    protected:
        EdgedCurve();
        EdgedCurve( EdgedCurve&& other ) noexcept;
        EdgedCurve& operator=( EdgedCurve&& other ) noexcept;

    private:
        detail::VertexPoints< dimension > points_;
    };
} // namespace quarn

#pragma once

#include <common/modifier/vertices_modifier.h>
#include <kernova/basic/common.h>
#include <kernova/basic/mapping.h>
#include <memory>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class EdgedCurveBuilder;
    template< index_t dimension >
    class Point;
    class VertexSet;
    class VertexSetBuilder;
    struct MeshModifierFactoryKey;
} // namespace quarn

namespace quarn
{
    /// Editor of an edged curve: splits, collapses and moves, deactivating
    /// the edges it replaces until clean() removes them. Every edit refuses,
    /// with KernovaException "[<operation>] ..." and before changing
    /// anything, an edge or vertex at or past the count, an inactive edge and
    /// a point with a non-finite coordinate.
    template< index_t dimension >
    class EdgedCurveModifier : public VerticesModifier
    {
    public:
        struct CollapseEdgeInfo
        {
            MultiMapping< index_t > vertices;
            index_t edge{ NO_ID };
        };

        struct CleanMappings
        {
            std::vector< index_t > vertices;
            std::vector< index_t > edges;
        };

    public:
        EdgedCurveModifier( const EdgedCurve< dimension >& curve,
                            EdgedCurveBuilder< dimension >& builder );
        EdgedCurveModifier( const VertexSet& curve,
                            VertexSetBuilder& builder,
                            MeshModifierFactoryKey key );
        EdgedCurveModifier( EdgedCurveModifier&& other ) noexcept;
        EdgedCurveModifier& operator=( EdgedCurveModifier&& other ) noexcept;
        ~EdgedCurveModifier() override;

        const EdgedCurve< dimension >& curve() const;
        EdgedCurveBuilder< dimension >& builder() const;

        bool is_edge_active( index_t edge ) const;

        virtual CollapseEdgeInfo collapse_edge(
          index_t edge,
          const Point< dimension >& point );

        /// Returns the index of the vertex created at point.
        virtual index_t split_edge( index_t edge,
                                    const Point< dimension >& point );

        virtual void move_point( index_t vertex,
                                 const Point< dimension >& point );

        CleanMappings clean();
        std::vector< index_t > clean_edges();
        std::vector< index_t > clean_vertices();

    private:
        class Impl;
        std::unique_ptr< Impl > impl_;
    };
    using EdgedCurveModifier2D = EdgedCurveModifier< 2 >;
    using EdgedCurveModifier3D = EdgedCurveModifier< 3 >;

    struct EdgedCurveSplitEdgeValidity
    {
        bool is_valid{ true };
    };

    struct EdgedCurveMovePointValidity
    {
        bool is_valid{ true };
    };

    /// Every curve edit is valid: a curve has no orientation to lose.
    template< index_t dimension >
    bool is_split_edge_valid( const EdgedCurve< dimension >& curve,
                              index_t edge,
                              const Point< dimension >& point );

    template< index_t dimension >
    EdgedCurveSplitEdgeValidity split_edge_validity(
      const EdgedCurve< dimension >& curve,
      index_t edge,
      const Point< dimension >& point );

    template< index_t dimension >
    bool is_move_point_valid( const EdgedCurve< dimension >& curve,
                              index_t vertex,
                              const Point< dimension >& point );

    template< index_t dimension >
    EdgedCurveMovePointValidity move_point_validity(
      const EdgedCurve< dimension >& curve,
      index_t vertex,
      const Point< dimension >& point );
} // namespace quarn

#pragma once

#include <common/modifier/triangulated_surface_modifier.h>
#include <kernova/basic/attribute.h>
#include <kernova/mesh/builder/triangulated_surface_builder.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <memory>
#include <simplex/frontal/fill_remaining.h>

namespace quarn::internal
{
    template< index_t dimension >
    class FillRemaining< dimension >::Impl
    {
    public:
        explicit Impl( RemainingSurface< dimension >& region );
        Impl( const Impl& ) = delete;
        Impl& operator=( const Impl& ) = delete;
        /// Deletes "locks" before the modifier and the builder go.
        ~Impl();

        absl::FixedArray< index_t > fill();

        /// Collapse passes until one collapses nothing.
        void collapse_surface();

        /// Collapses one border edge with an unlocked vertex per triangle,
        /// without validity test, then cleans the surface.
        void ensure_conformity();

        /// The modifier's collapse; the new vertex takes the lock of a
        /// locked old vertex.
        void collapse_edge( const PolygonEdge& edge,
                            const Point< dimension >& point );

        bool is_collapse_edge_valid( const PolygonEdge& edge,
                                     const Point< dimension >& point );

        /// The vertex opposite the edge is locked and lies on one triangle
        /// at most.
        bool does_collapse_edge_remove_lock_vertex( const PolygonEdge& edge ) const;

        bool is_locked( index_t vertex ) const
        {
            return locks->value( vertex ) != NO_ID;
        }

        absl::FixedArray< index_t > compute_mapping() const;

        /// One pass over the active triangles: `collapse`(edge, target) is
        /// offered each edge with an unlocked vertex, in order, until it
        /// answers; true when some answer was true.
        template< typename Collapse >
        bool collapse_pass( const Collapse& collapse );

        RemainingSurface< dimension >& remaining;
        const TriangulatedSurface< dimension >& surface;
        std::unique_ptr< TriangulatedSurfaceBuilder< dimension > > builder;
        TriangulatedSurfaceModifier< dimension > modifier;
        std::shared_ptr< VariableAttribute< index_t > > locks;
    };
} // namespace quarn::internal

/*
 * Declares a point set builder, templated on dimension, that takes either the concrete mesh or a
 * VertexSet reference with a factory key.
 */
#pragma once

#include <kernova/mesh/builder/point_set_builder.h>

namespace quarn
{
    template< index_t dimension >
    class KernovaPointSet;

    template< index_t dimension >
    class KernovaPointSetBuilder : public PointSetBuilder< dimension >
    {
    public:
        explicit KernovaPointSetBuilder( KernovaPointSet< dimension >& mesh );
        KernovaPointSetBuilder( VertexSet& mesh, MeshBuilderFactoryKey key );
        ~KernovaPointSetBuilder() override;
    };
} // namespace quarn

#pragma once

#include <kernova/model/brep.h>
#include <kernova/model/detail/model_builder_base.h>

namespace quarn
{
    /// Write access to a BRep. A stateless view: builders of one model see
    /// each other's changes.
    class BRepBuilder : public internal::ModelBuilderBase< 3 >
    {
    public:
        explicit BRepBuilder( BRep& model );
        ~BRepBuilder() override;
    };
} // namespace quarn

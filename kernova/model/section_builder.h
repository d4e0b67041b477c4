#pragma once

#include <kernova/model/detail/model_builder_base.h>
#include <kernova/model/section.h>

namespace quarn
{
    /// Write access to a Section. A stateless view: builders of one model see
    /// each other's changes.
    class SectionBuilder : public internal::ModelBuilderBase< 2 >
    {
    public:
        explicit SectionBuilder( Section& model );
        ~SectionBuilder() override;
    };
} // namespace quarn

/*
 * Defines the special members of Section and its builder here, and clones a section by having a
 * builder over an empty result copy the source into it with the same identifiers.
 */
#include <kernova/model/section.h>
#include <kernova/model/section_builder.h>

namespace quarn
{
    Section::Section() = default;
    Section::Section( Section&& other ) noexcept = default;
    Section& Section::operator=( Section&& other ) noexcept = default;
    Section::~Section() = default;

    Section Section::clone() const
    {
        Section result;
        SectionBuilder{ result }.copy_keeping_identifiers( *this );
        return result;
    }

    SectionBuilder::SectionBuilder( Section& model )
      : internal::ModelBuilderBase< 2 >( model )
    {
    }

    SectionBuilder::~SectionBuilder() = default;
} // namespace quarn

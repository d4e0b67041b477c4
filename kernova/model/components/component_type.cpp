/*
 * Builds the text form of a component identity for messages.
 */
#include <absl/strings/str_cat.h>
#include <kernova/model/components/component_type.h>

namespace quarn
{
    std::string ComponentID::string() const
    {
        return absl::StrCat( type_.get(), " ", id_.string() );
    }
} // namespace quarn

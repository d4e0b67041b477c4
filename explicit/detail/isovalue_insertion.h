#pragma once

#include <string>
#include <vector>

namespace quarn::detail
{
    /// Isovalues of one scalar vertex attribute inserted into a model's
    /// blocks, in the given order.
    struct IsovalueInsertion
    {
        std::string attribute_name;
        std::vector< double > isovalues;
    };
} // namespace quarn::detail

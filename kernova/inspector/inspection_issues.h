/*
 * Collects the findings of an inspection in two parallel vectors, where the message at an index
 * explains the issue at the same index.
 */
#pragma once

#include <kernova/basic/common.h>
#include <string>
#include <utility>
#include <vector>

namespace quarn
{
    /// Issues found by an inspection, each with its message.
    template< typename T >
    struct InspectionIssues
    {
        InspectionIssues() = default;
        explicit InspectionIssues( std::string issues_description )
          : description( std::move( issues_description ) )
        {
        }

        index_t nb_issues() const
        {
            return static_cast< index_t >( issues.size() );
        }

        void add_issue( T issue, std::string message )
        {
            issues.push_back( std::move( issue ) );
            messages.push_back( std::move( message ) );
        }

        std::string description;
        // Public like the messages: code that changes one vector directly must change the other,
        // or nb_issues(), which counts this one alone, stops matching them.
        std::vector< T > issues;
        std::vector< std::string > messages;
    };
} // namespace quarn

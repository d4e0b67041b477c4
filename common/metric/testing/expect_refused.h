#pragma once

#include <gtest/gtest.h>
#include <kernova/basic/exception.h>
#include <string>

namespace quarn::fixtures
{
    /// Expects the call to raise a KernovaException with exactly the message.
    template< typename Call >
    void expect_refused( Call&& call, const std::string& message )
    {
        try
        {
            (void)call();
            ADD_FAILURE() << "accepted, expected: " << message;
        }
        catch ( const KernovaException& e )
        {
            EXPECT_EQ( e.what(), message );
        }
    }
} // namespace quarn::fixtures

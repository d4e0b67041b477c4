#pragma once

#include <array>
#include <kernova/basic/text.h>
#include <stdexcept>
#include <string>

namespace quarn
{
    /// The library's exception: its message is the concatenation of the
    /// constructor's arguments (see detail::concatenate).
    class KernovaException : public std::runtime_error
    {
    public:
        template< typename... Args >
        explicit KernovaException( const Args&... args )
          : KernovaException( MessageTag{}, detail::concatenate( args... ) )
        {
        }

        KernovaException( const KernovaException& ) = default;
        KernovaException& operator=( const KernovaException& ) = default;
        ~KernovaException() override;

        /// Up to 10 frames captured at construction, symbolised on demand.
        const std::string& stack_trace() const;

    protected:
        struct MessageTag
        {
        };
        KernovaException( MessageTag, std::string message );

    private:
        std::array< void*, 10 > frames_{};
        int nb_frames_{ 0 };
        mutable std::string stack_trace_;
    };
} // namespace quarn

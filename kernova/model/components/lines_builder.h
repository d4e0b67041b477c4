#pragma once

#include <kernova/model/components/lines.h>
#include <memory>
#include <string_view>

namespace quarn
{
    /// Write access to the lines of a model.
    template< index_t dimension >
    class LinesBuilder
    {
    public:
        void set_line_name( const uuid& id, std::string_view name )
        {
            lines_.lines_.set_name( id, name );
        }

        /// Replaces the mesh only: the vertex identifier is not touched. The
        /// old mesh is destroyed.
        void set_line_mesh( const uuid& id,
                            std::unique_ptr< EdgedCurve< dimension > > mesh )
        {
            lines_.lines_.set_mesh( id, std::move( mesh ) );
        }

    protected:
        explicit LinesBuilder( Lines< dimension >& lines )
          : lines_( lines )
        {
        }

        [[nodiscard]] internal::ComponentCollection< Line< dimension > >&
        modifiable_lines()
        {
            return lines_.lines_;
        }

    private:
        Lines< dimension >& lines_;
    };
} // namespace quarn

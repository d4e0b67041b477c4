#pragma once

#include <kernova/model/components/corners.h>
#include <memory>
#include <string_view>

namespace quarn
{
    /// Write access to the corners of a model.
    template< index_t dimension >
    class CornersBuilder
    {
    public:
        void set_corner_name( const uuid& id, std::string_view name )
        {
            corners_.corners_.set_name( id, name );
        }

        /// Replaces the mesh only: the vertex identifier is not touched. The
        /// old mesh is destroyed.
        void set_corner_mesh( const uuid& id,
                              std::unique_ptr< PointSet< dimension > > mesh )
        {
            corners_.corners_.set_mesh( id, std::move( mesh ) );
        }

    protected:
        explicit CornersBuilder( Corners< dimension >& corners )
          : corners_( corners )
        {
        }

        [[nodiscard]] internal::ComponentCollection< Corner< dimension > >&
        modifiable_corners()
        {
            return corners_.corners_;
        }

    private:
        Corners< dimension >& corners_;
    };
} // namespace quarn

#pragma once

#include <common/metric/constant_metric.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>
#include <memory>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/remesh_corners.h>
#include <simplex/line/remesh_lines.h>
#include <simplex/line/simplex_line3d_library.h>
#include <utility>

/// Remeshing states whose corners and lines are remeshed, ready for the
/// remeshing of their surfaces.
namespace quarn::surface_remeshing_testing
{
    template< typename Model >
    struct LinesRemeshed
    {
        LinesRemeshed( Model&& input, double target )
          : metric( target )
        {
            SimplexLine3dLibrary::initialize();
            data = std::make_unique< RemeshingData< Model > >(
              std::move( input ), output, metric );
            remesh_corners( *data );
            internal::remesh_lines_impl( *data );
        }

        ConstantMetric< Model::dim > metric;
        Model output;
        std::unique_ptr< RemeshingData< Model > > data;
    };
} // namespace quarn::surface_remeshing_testing

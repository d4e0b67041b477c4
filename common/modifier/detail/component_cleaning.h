#pragma once

#include <absl/container/flat_hash_map.h>
#include <exception>
#include <kernova/async/task.h>
#include <kernova/basic/common.h>
#include <kernova/basic/uuid.h>
#include <vector>

namespace quarn::detail
{
    /// Runs one cleaning task per component that prepare() hands an editor
    /// for; results are gathered in spawn order after every task ended.
    /// finish() runs in the calling thread on each successful result. The
    /// first failure (tasks in spawn order, then the scan) is raised once
    /// every success has been finished.
    template< typename Range,
              typename Prepare,
              typename Clean,
              typename Finish >
    absl::flat_hash_map< uuid, std::vector< index_t > > clean_components(
      const Range& range,
      index_t nb_components,
      Prepare prepare,
      Clean clean,
      Finish finish )
    {
        std::vector< uuid > ids;
        std::vector< async::Task< void > > tasks;
        std::vector< std::vector< index_t > > results( nb_components );
        ids.reserve( nb_components );
        tasks.reserve( nb_components );
        std::exception_ptr scan_error;
        async::run_group(
          [&]( async::TaskGroup& group )
          {
              try
              {
                  for ( const auto& component : range )
                  {
                      auto* editor = prepare( component );
                      if ( editor == nullptr )
                      {
                          continue;
                      }
                      auto& result = results[tasks.size()];
                      ids.push_back( component.id() );
                      tasks.push_back(
                        group.spawn( [&result, editor, &clean]
                                     { result = clean( *editor ); } ) );
                  }
              }
              catch ( ... )
              {
                  scan_error = std::current_exception();
              }
          } );
        absl::flat_hash_map< uuid, std::vector< index_t > > mapping;
        mapping.reserve( tasks.size() );
        std::exception_ptr first_error;
        for ( std::size_t t = 0; t < tasks.size(); t++ )
        {
            try
            {
                tasks[t].get();
                finish( ids[t], results[t] );
                mapping.emplace( ids[t], std::move( results[t] ) );
            }
            catch ( ... )
            {
                if ( !first_error )
                {
                    first_error = std::current_exception();
                }
            }
        }
        if ( first_error )
        {
            std::rethrow_exception( first_error );
        }
        if ( scan_error )
        {
            std::rethrow_exception( scan_error );
        }
        return mapping;
    }

} // namespace quarn::detail

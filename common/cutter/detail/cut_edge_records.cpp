#include <algorithm>
#include <common/cutter/detail/cut_edge_records.h>

namespace quarn::detail
{
    void CutEdgeRecords::set_origins( const PolygonEdge& edge,
                                      const Origins& origins )
    {
        auto& record = records_.at( edge );
        if ( origins.size() > 1 )
        {
            record.nb_origins = 2;
            more_origins_.insert_or_assign( edge, origins );
            return;
        }
        record.nb_origins = static_cast< std::uint8_t >( origins.size() );
        if ( !origins.empty() )
        {
            record.polygon = origins.front().polygon_id;
            record.edge_id = origins.front().edge_id;
        }
        more_origins_.erase( edge );
    }

    void CutEdgeRecords::merge( const PolygonEdge& edge,
                                const PolygonEdge& old )
    {
        const auto found = records_.find( old );
        if ( found == records_.end() )
        {
            return;
        }
        const auto old_record = found->second;
        const auto old_origins = origins( old, old_record );
        const auto [record, inserted] =
          records_.try_emplace( edge, old_record );
        if ( inserted )
        {
            if ( old_record.nb_origins > 1 )
            {
                more_origins_.insert_or_assign( edge, old_origins );
            }
            return;
        }
        if ( !old_record.off_path )
        {
            record->second.off_path = false;
        }
        auto merged = origins( edge, record->second );
        const auto size = merged.size();
        for ( const auto& origin : old_origins )
        {
            if ( std::find( merged.begin(), merged.end(), origin ) ==
                 merged.end() )
            {
                merged.push_back( origin );
            }
        }
        if ( merged.size() != size )
        {
            set_origins( edge, merged );
        }
    }
} // namespace quarn::detail

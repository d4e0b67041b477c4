#include <kernova/basic/exception.h>
#include <kernova/spatial/aabb.h>
#include <limits>
#include <oneapi/tbb/parallel_invoke.h>

namespace
{
    using quarn::index_t;
    using quarn::local_index_t;

    constexpr double INFINITY_VALUE = std::numeric_limits< double >::infinity();

    /// Relative tolerance of the projected comparisons: far above the
    /// rounding of a three-term dot product.
    constexpr double FILTER_TOLERANCE = 1e-10;

    /// Ranges larger than this are split in parallel.
    constexpr index_t PARALLEL_GRAIN = 4096;

    template< index_t dimension >
    struct BuildItem
    {
        std::array< double, dimension > center;
        index_t element;
    };

    template< index_t dimension >
    class TreeBuilder
    {
    public:
        TreeBuilder( absl::Span< const quarn::BoundingBox< dimension > > boxes,
                     std::vector< quarn::BoundingBox< dimension > >& node_boxes,
                     std::vector< index_t >& elements )
          : boxes_( boxes )
          , node_boxes_( node_boxes )
          , elements_( elements )
        {
            const auto nb_boxes = static_cast< index_t >( boxes.size() );
            items_.resize( nb_boxes );
            for ( index_t e = 0; e < nb_boxes; e++ )
            {
                const auto& box = boxes[e];
                auto& item = items_[e];
                item.element = e;
                for ( local_index_t i = 0; i < dimension; i++ )
                {
                    // Non-finite centres (empty or infinite boxes, NaN) sort
                    // last, so that the order stays a strict total order.
                    const auto center =
                      0.5 * box.min().value( i ) + 0.5 * box.max().value( i );
                    item.center[i] =
                      std::isnan( center ) ? INFINITY_VALUE : center;
                }
            }
            node_boxes_.resize( 2 * std::size_t{ nb_boxes } - 1 );
            elements_.resize( nb_boxes );
        }

        void build( index_t node, index_t begin, index_t end )
        {
            if ( end - begin == 1 )
            {
                const auto element = items_[begin].element;
                elements_[begin] = element;
                node_boxes_[node] = boxes_[element];
                return;
            }
            const auto middle = begin + ( end - begin ) / 2;
            const auto axis = split_axis( begin, end );
            std::nth_element( items_.begin() + begin,
                              items_.begin() + middle,
                              items_.begin() + end,
                              [axis]( const BuildItem< dimension >& a,
                                      const BuildItem< dimension >& b )
                              {
                                  if ( a.center[axis] != b.center[axis] )
                                  {
                                      return a.center[axis] < b.center[axis];
                                  }
                                  return a.element < b.element;
                              } );
            const auto left = node + 1;
            const auto right = node + 2 * ( middle - begin );
            if ( end - begin > PARALLEL_GRAIN )
            {
                tbb::parallel_invoke( [&] { build( left, begin, middle ); },
                                      [&] { build( right, middle, end ); } );
            }
            else
            {
                build( left, begin, middle );
                build( right, middle, end );
            }
            auto& box = node_boxes_[node];
            box = node_boxes_[left];
            box.add_box( node_boxes_[right] );
        }

    private:
        /// Axis of largest spread of the centres (the first on ties).
        local_index_t split_axis( index_t begin, index_t end ) const
        {
            std::array< double, dimension > low;
            std::array< double, dimension > high;
            low.fill( INFINITY_VALUE );
            high.fill( -INFINITY_VALUE );
            for ( auto e = begin; e < end; e++ )
            {
                const auto& center = items_[e].center;
                for ( local_index_t i = 0; i < dimension; i++ )
                {
                    low[i] = std::min( low[i], center[i] );
                    high[i] = std::max( high[i], center[i] );
                }
            }
            local_index_t axis{ 0 };
            double largest{ -1 };
            for ( local_index_t i = 0; i < dimension; i++ )
            {
                const auto spread = high[i] - low[i];
                if ( spread > largest )
                {
                    largest = spread;
                    axis = i;
                }
            }
            return axis;
        }

        absl::Span< const quarn::BoundingBox< dimension > > boxes_;
        std::vector< quarn::BoundingBox< dimension > >& node_boxes_;
        std::vector< index_t >& elements_;
        std::vector< BuildItem< dimension > > items_;
    };

    template< index_t dimension >
    quarn::Vector< dimension > to_vector( const quarn::Point< dimension >& a,
                                          const quarn::Point< dimension >& b )
    {
        return quarn::Vector< dimension >{ a, b };
    }
} // namespace

namespace quarn
{
    template< index_t dimension >
    AABBTree< dimension >::AABBTree() = default;

    template< index_t dimension >
    AABBTree< dimension >::AABBTree(
      absl::Span< const BoundingBox< dimension > > boxes )
    {
        if ( boxes.empty() )
        {
            return;
        }
        if ( boxes.size() > ( std::size_t{ 1 } << 31 ) )
        {
            throw KernovaException(
              "[AABBTree::AABBTree] Too many boxes (", boxes.size(), ")" );
        }
        TreeBuilder< dimension > builder{ boxes, node_boxes_, elements_ };
        builder.build( 0, 0, static_cast< index_t >( boxes.size() ) );
    }

    template< index_t dimension >
    AABBTree< dimension >::AABBTree( const AABBTree& ) = default;

    template< index_t dimension >
    AABBTree< dimension >::AABBTree( AABBTree&& ) noexcept = default;

    template< index_t dimension >
    AABBTree< dimension >& AABBTree< dimension >::operator=( const AABBTree& ) =
      default;

    template< index_t dimension >
    AABBTree< dimension >& AABBTree< dimension >::operator=(
      AABBTree&& ) noexcept = default;

    template< index_t dimension >
    AABBTree< dimension >::~AABBTree() = default;

    template< index_t dimension >
    const BoundingBox< dimension >& AABBTree< dimension >::bounding_box() const
    {
        if ( node_boxes_.empty() )
        {
            static const BoundingBox< dimension > empty;
            return empty;
        }
        return node_boxes_.front();
    }

    template< index_t dimension >
    std::vector< index_t > AABBTree< dimension >::containing_boxes(
      const Point< dimension >& point ) const
    {
        std::vector< index_t > result;
        auto collect = [&result]( index_t element )
        {
            result.push_back( element );
            return false;
        };
        traverse( [&point]( const BoundingBox< dimension >& box )
                  { return box.contains( point ); },
                  collect );
        return result;
    }

    template class AABBTree< 2 >;
    template class AABBTree< 3 >;
} // namespace quarn

namespace quarn::detail
{
    template< index_t dimension >
    template< std::size_t nb_points >
    AABBFilter< dimension >::AABBFilter(
      const std::array< const Point< dimension >*, nb_points >& points,
      const Vector< dimension >* unbounded_direction,
      EXTENT extent )
    {
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            low_[i] = INFINITY_VALUE;
            high_[i] = -INFINITY_VALUE;
            for ( const auto* point : points )
            {
                low_[i] = std::min( low_[i], point->value( i ) );
                high_[i] = std::max( high_[i], point->value( i ) );
            }
            // NaN coordinates: never separate on this axis.
            for ( const auto* point : points )
            {
                if ( std::isnan( point->value( i ) ) )
                {
                    low_[i] = -INFINITY_VALUE;
                    high_[i] = INFINITY_VALUE;
                }
            }
            if ( extent == EXTENT::bounded )
            {
                continue;
            }
            const auto d = unbounded_direction->value( i );
            if ( d > 0 || ( extent == EXTENT::line && d < 0 ) ||
                 std::isnan( d ) )
            {
                high_[i] = INFINITY_VALUE;
            }
            if ( d < 0 || ( extent == EXTENT::line && d > 0 ) ||
                 std::isnan( d ) )
            {
                low_[i] = -INFINITY_VALUE;
            }
        }
    }

    template< index_t dimension >
    template< std::size_t nb_points >
    void AABBFilter< dimension >::add_axis(
      const Vector< dimension >& direction,
      const std::array< const Point< dimension >*, nb_points >& points )
    {
        bool is_null{ true };
        for ( local_index_t j = 0; j < dimension; j++ )
        {
            if ( direction.value( j ) != 0 )
            {
                is_null = false;
            }
        }
        if ( is_null )
        {
            return;
        }
        auto& axis = axes_[nb_axes_++];
        axis.direction = direction;
        axis.low = INFINITY_VALUE;
        axis.high = -INFINITY_VALUE;
        axis.scale = 0;
        for ( const auto* point : points )
        {
            double projection{ 0 };
            double magnitude{ 0 };
            for ( local_index_t j = 0; j < dimension; j++ )
            {
                const auto term = direction.value( j ) * point->value( j );
                projection += term;
                magnitude += std::fabs( term );
            }
            axis.low = std::min( axis.low, projection );
            axis.high = std::max( axis.high, projection );
            axis.scale = std::max( axis.scale, magnitude );
            if ( std::isnan( projection ) )
            {
                // Never separates.
                axis.low = -INFINITY_VALUE;
                axis.high = INFINITY_VALUE;
                axis.scale = INFINITY_VALUE;
                return;
            }
        }
    }

    template< index_t dimension >
    template< std::size_t nb_points >
    void AABBFilter< dimension >::add_edge_axes(
      const Vector< dimension >& edge,
      const std::array< const Point< dimension >*, nb_points >& points )
    {
        if constexpr ( dimension == 2 )
        {
            add_axis( perpendicular( edge ), points );
        }
        else
        {
            // e_i x edge for i = x, y, z.
            add_axis( Vector< 3 >{ { 0, -edge.value( 2 ), edge.value( 1 ) } },
                      points );
            add_axis( Vector< 3 >{ { edge.value( 2 ), 0, -edge.value( 0 ) } },
                      points );
            add_axis( Vector< 3 >{ { -edge.value( 1 ), edge.value( 0 ), 0 } },
                      points );
        }
    }

    template< index_t dimension >
    AABBFilter< dimension > AABBFilter< dimension >::segment(
      const Segment< dimension >& segment )
    {
        const auto& vertices = segment.vertices();
        const std::array< const Point< dimension >*, 2 > points{
            &vertices[0].get(), &vertices[1].get()
        };
        AABBFilter filter{ points, nullptr, EXTENT::bounded };
        filter.add_edge_axes( to_vector( *points[0], *points[1] ), points );
        return filter;
    }

    template< index_t dimension >
    AABBFilter< dimension > AABBFilter< dimension >::triangle(
      const Triangle< dimension >& triangle )
    {
        const auto& vertices = triangle.vertices();
        const std::array< const Point< dimension >*, 3 > points{
            &vertices[0].get(), &vertices[1].get(), &vertices[2].get()
        };
        AABBFilter filter{ points, nullptr, EXTENT::bounded };
        if constexpr ( dimension == 3 )
        {
            filter.add_axis( to_vector( *points[0], *points[1] )
                               .cross( to_vector( *points[0], *points[2] ) ),
                             points );
        }
        for ( local_index_t e = 0; e < 3; e++ )
        {
            filter.add_edge_axes(
              to_vector( *points[e], *points[( e + 1 ) % 3] ), points );
        }
        return filter;
    }

    template< index_t dimension >
    AABBFilter< dimension > AABBFilter< dimension >::unbounded(
      const GenericLine< dimension >& line,
      EXTENT extent )
    {
        const std::array< const Point< dimension >*, 1 > points{
            &line.origin()
        };
        AABBFilter filter{ points, &line.direction(), extent };
        filter.add_edge_axes( line.direction(), points );
        return filter;
    }

    template< index_t dimension >
    AABBFilter< dimension > AABBFilter< dimension >::ray(
      const Ray< dimension >& ray )
    {
        return unbounded( ray, EXTENT::ray );
    }

    template< index_t dimension >
    AABBFilter< dimension > AABBFilter< dimension >::line(
      const InfiniteLine< dimension >& line )
    {
        return unbounded( line, EXTENT::line );
    }

    template< index_t dimension >
    bool AABBFilter< dimension >::operator()(
      const BoundingBox< dimension >& box ) const
    {
        const auto& min = box.min();
        const auto& max = box.max();
        for ( local_index_t i = 0; i < dimension; i++ )
        {
            if ( high_[i] < min.value( i ) || low_[i] > max.value( i ) )
            {
                return false;
            }
        }
        for ( local_index_t a = 0; a < nb_axes_; a++ )
        {
            const auto& axis = axes_[a];
            double low{ 0 };
            double high{ 0 };
            double scale{ axis.scale };
            for ( local_index_t j = 0; j < dimension; j++ )
            {
                const auto d = axis.direction.value( j );
                if ( d == 0 )
                {
                    continue;
                }
                const auto at_min = d * min.value( j );
                const auto at_max = d * max.value( j );
                low += std::min( at_min, at_max );
                high += std::max( at_min, at_max );
                scale += std::max( std::fabs( at_min ), std::fabs( at_max ) );
            }
            const auto tolerance = FILTER_TOLERANCE * scale;
            if ( axis.high < low - tolerance || axis.low > high + tolerance )
            {
                return false;
            }
        }
        return true;
    }

    template class AABBFilter< 2 >;
    template class AABBFilter< 3 >;
} // namespace quarn::detail

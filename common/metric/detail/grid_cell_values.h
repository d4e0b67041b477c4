#pragma once

#include <absl/types/span.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/exception.h>
#include <kernova/spatial/grid.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn
{
    template< index_t dimension >
    class Segment;
    template< index_t dimension >
    class Triangle;
    class Tetrahedron;
} // namespace quarn

namespace quarn::detail
{
    /// Double values stored per cell of a grid in a named cell attribute,
    /// found or created with the largest finite double as default value. A
    /// cell is unset while it holds the attribute's default value. Lowering
    /// a cell is an atomic read-minimum-write, so that concurrent paints
    /// leave each cell with the minimum of everything painted into it.
    template< index_t dimension >
    class GridCellValues
    {
    public:
        GridCellValues( const Grid< dimension >& grid,
                        std::string_view attribute_name );

        [[nodiscard]] const Grid< dimension >& grid() const { return grid_; }

        [[nodiscard]] double value( index_t cell ) const
        {
            return attribute_->values()[cell];
        }

        /// The value of a cell given by the caller; raises KernovaException
        /// for an index past the cells.
        [[nodiscard]] double checked_value( index_t cell ) const
        {
            if ( cell >= grid_.nb_cells() )
            {
                throw KernovaException( "[metric] Cell ",
                                        cell,
                                        " is past the ",
                                        grid_.nb_cells(),
                                        " cells of the grid" );
            }
            return value( cell );
        }

        [[nodiscard]] double unset_value() const
        {
            return attribute_->default_value();
        }

        [[nodiscard]] absl::Span< double > mutable_values()
        {
            return attribute_->mutable_values();
        }

        /// The value of the first cell containing the point, empty outside
        /// the grid.
        [[nodiscard]] std::optional< double > value_at(
          const Point< dimension >& point ) const;

        /// Smallest value over the cells met by the element, the largest
        /// finite double when it meets none.
        [[nodiscard]] double minimal_value(
          const Segment< dimension >& segment ) const;
        [[nodiscard]] double minimal_value(
          const Triangle< dimension >& triangle ) const;
        [[nodiscard]] double minimal_value(
          const Tetrahedron& tetrahedron ) const requires( dimension == 3 );

        /// Mean and upper median of the set cells, the unset value when no
        /// cell is set.
        [[nodiscard]] double average() const;
        [[nodiscard]] double median() const;

        void lower( index_t cell, double value );
        void lower( const std::vector< CellIndices< dimension > >& cells,
                    double value );
        void lower_at( const Point< dimension >& point, double value );
        void lower_along( const Segment< dimension >& segment, double value );
        void lower_over( const Triangle< dimension >& triangle, double value );

    private:
        [[nodiscard]] double minimal_value(
          const std::vector< CellIndices< dimension > >& cells ) const;

    private:
        const Grid< dimension >& grid_;
        std::shared_ptr< VariableAttribute< double > > attribute_;
    };

    extern template class GridCellValues< 2 >;
    extern template class GridCellValues< 3 >;
} // namespace quarn::detail

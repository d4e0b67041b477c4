#pragma once

#include <absl/container/inlined_vector.h>
#include <array>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/common.h>
#include <kernova/geometry/bounding_box.h>
#include <optional>

namespace quarn
{
    /// Per-axis indices of a grid cell.
    template< index_t dimension >
    using CellIndices = std::array< index_t, dimension >;

    /// A regular grid of closed, axis-aligned cells. Cell (i, j, k) spans
    /// [origin + i * length, origin + (i + 1) * length] along each axis, the
    /// bounds evaluated in that order, so that neighbouring cells share
    /// their bounds exactly. Flat cell indices run x fastest:
    /// i + nx * (j + ny * k). Const queries may run concurrently.
    template< index_t dimension >
    class Grid
    {
    public:
        using CellIndices = quarn::CellIndices< dimension >;
        using CellsAroundPoint = absl::InlinedVector< CellIndices, 8 >;

        Grid( Grid&& ) noexcept;
        Grid& operator=( Grid&& ) noexcept;
        virtual ~Grid();

        const Point< dimension >& origin() const { return origin_; }

        index_t nb_cells() const { return nb_cells_; }

        index_t nb_cells_in_direction( local_index_t axis ) const
        {
            return cells_number_[axis];
        }

        double cell_length_in_direction( local_index_t axis ) const
        {
            return cells_length_[axis];
        }

        /// Area (2D) or volume (3D) of one cell.
        double cell_size() const;

        index_t cell_index( const CellIndices& indices ) const;

        CellIndices cell_indices( index_t index ) const;

        /// Coordinate of the cell bound `index` (0 to the number of cells)
        /// along `axis`.
        double cell_bound( local_index_t axis, index_t index ) const
        {
            return origin_.value( axis ) +
                   static_cast< double >( index ) * cells_length_[axis];
        }

        /// Coordinate of the centre of the cells of index `index` along
        /// `axis`.
        double cell_center( local_index_t axis, index_t index ) const
        {
            return origin_.value( axis ) +
                   ( static_cast< double >( index ) + 0.5 ) *
                     cells_length_[axis];
        }

        /// The closed cells that contain the point, in ascending flat index:
        /// several on shared faces, edges and corners, none outside.
        CellsAroundPoint cells( const Point< dimension >& point ) const;

        /// Whether the point lies in the closed grid box.
        bool contains( const Point< dimension >& point ) const;

        BoundingBox< dimension > grid_bounding_box() const;

        Point< dimension > cell_barycenter( const CellIndices& indices ) const;

        BoundingBox< dimension > cell_bounding_box(
          const CellIndices& indices ) const;

        /// The neighbour one step up (next) or down (previous) along the
        /// axis; empty at the grid border.
        std::optional< CellIndices > next_cell( const CellIndices& indices,
                                                local_index_t axis ) const;

        std::optional< CellIndices > previous_cell( const CellIndices& indices,
                                                    local_index_t axis ) const;

        /// Per-cell attributes, sized to nb_cells().
        AttributeManager& cell_attribute_manager() const
        {
            return cell_attribute_manager_;
        }

    protected:
        /// Raises KernovaException unless the origin is finite, every count
        /// is positive, every length is positive and finite, the grid box is
        /// finite and the number of cells fits below NO_ID.
        Grid( const Point< dimension >& origin,
              std::array< index_t, dimension > cells_number,
              std::array< double, dimension > cells_length );

    private:
        Point< dimension > origin_;
        std::array< index_t, dimension > cells_number_;
        std::array< double, dimension > cells_length_;
        index_t nb_cells_;
        mutable AttributeManager cell_attribute_manager_;
    };

    /// The default grid: origin, cell counts and cell lengths per axis.
    template< index_t dimension >
    class LightRegularGrid : public Grid< dimension >
    {
    public:
        LightRegularGrid( const Point< dimension >& origin,
                          std::array< index_t, dimension > cells_number,
                          std::array< double, dimension > cells_length );
        LightRegularGrid( LightRegularGrid&& ) noexcept;
        LightRegularGrid& operator=( LightRegularGrid&& ) noexcept;
        ~LightRegularGrid() override;
    };

    /// A grid with origin box.min() and the same cell length L on every
    /// axis, covering the box, with max(1, ceil(extent / L)) cells per axis
    /// (one more where rounding would leave the box's maximum outside).
    /// L is the target length unless that gives more than max_nb_cells
    /// cells or the target is not positive and finite: L is then the
    /// smallest length whose cell count is at most max_nb_cells. A box
    /// without extent gets one cell of the target length (1 if the target
    /// is not positive and finite). Raises KernovaException for an empty or
    /// non-finite box or a maximum of 0 cells.
    template< index_t dimension >
    LightRegularGrid< dimension >
    build_grid_from_bbox_target_length_and_maximum_cell_number(
      const BoundingBox< dimension >& box,
      double target_length,
      index_t max_nb_cells );

    extern template class Grid< 2 >;
    extern template class Grid< 3 >;
    extern template class LightRegularGrid< 2 >;
    extern template class LightRegularGrid< 3 >;
} // namespace quarn

/*
 * Builds a small model by hand and puts it in the state a surface repair step starts from, with
 * background and output meshes chosen vertex by vertex. Data goes through two phases split by
 * RepairModel::start(): surfaces, lines and blocks are first added to the background, then output
 * meshes are written for the same background ids. Integer labels tie the output together, because
 * a surface vertex and a line vertex given the same label get the same unique vertex. The free
 * functions compute regular grids, their borders and their labels, and feed them to the model in
 * that order. Ready-made cases at the end cover a sheet that nearly touches a square and a grid
 * with one folded triangle.
 */
#pragma once

#include <absl/container/flat_hash_map.h>
#include <array>
#include <common/metric/constant_metric.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <memory>
#include <simplex/core/remeshing_data.h>
#include <simplex/core/simplex_core_library.h>
#include <string>
#include <vector>

/// A remeshing state built by hand for the surface repair tests: a
/// background model of given surfaces, lines and blocks, then output meshes
/// written through the output builder, whose vertices take the unique
/// vertex of their label (vertices of equal labels share one).
namespace quarn::surface_repair_testing
{
    // Triangles index into points. The writer creates the points in list order, so these indices
    // are also the vertex indices of a mesh that was empty beforehand.
    struct MeshPlan
    {
        std::vector< Point< 3 > > points;
        std::vector< std::array< index_t, 3 > > triangles;
    };

    inline Point< 3 > p3( double x, double y, double z )
    {
        return Point< 3 >{ { x, y, z } };
    }

    /// The chain 0-1, 1-2, ... of `nb` vertices.
    inline std::vector< std::array< index_t, 2 > > chain( index_t nb )
    {
        // The test v + 1 < nb gives no edge for 0 or 1 vertices without subtracting from zero; nb
        // = 4 gives 0-1, 1-2, 2-3.
        std::vector< std::array< index_t, 2 > > edges;
        for ( index_t v = 0; v + 1 < nb; v++ )
        {
            edges.push_back( { v, v + 1 } );
        }
        return edges;
    }

    // Has two phases. The add methods and bound() go through builder_, which start() releases; the
    // set methods, output_surface(), data() and modifier() go through data_, which is null until
    // start(). Calling one in the wrong phase dereferences a null pointer.
    class RepairModel
    {
    public:
        RepairModel()
        {
            // Must come before the builder creates its first component or mesh.
            SimplexCoreLibrary::initialize();
            builder_ = std::make_unique< BRepBuilder >( background_ );
        }

        // The returned id is that of the background surface; it is also the key to pass to
        // set_surface() and output_surface() later.
        uuid add_surface( const MeshPlan& plan )
        {
            const auto id = builder_->add_surface();
            write_surface( *builder_->surface_mesh_builder( id ), plan );
            return id;
        }

        // An empty edge list means a simple chain through the points in order. Pass the edges
        // explicitly for another layout, such as a closed loop 0-1, 1-2, 2-0.
        uuid add_line( const std::vector< Point< 3 > >& points,
                       std::vector< std::array< index_t, 2 > > edges = {} )
        {
            const auto id = builder_->add_line();
            write_line( *builder_->line_mesh_builder( id ),
                        points,
                        edges.empty() ? chain( points.size() ) : edges );
            return id;
        }

        // Both components must already be in the background, since they are looked up by id.
        void bound( const uuid& line, const uuid& surface )
        {
            builder_->add_line_surface_boundary_relationship(
              background_.line( line ), background_.surface( surface ) );
        }

        uuid add_block( const std::vector< uuid >& surfaces )
        {
            const auto id = builder_->add_block();
            for ( const auto& surface : surfaces )
            {
                builder_->add_surface_block_boundary_relationship(
                  background_.surface( surface ), background_.block( id ) );
            }
            return id;
        }

        /// Moves the background into a remeshing state of constant metric.
        void start( double metric )
        {
            // The builder works on background_, so it is released before that model is moved away;
            // nothing can then be written through it into the moved-from object.
            builder_.reset();
            // Created before data_, whose constructor takes the metric by dereferencing this
            // pointer.
            metric_ = std::make_unique< ConstantMetric< 3 > >( metric );
            data_ = std::make_unique< RemeshingData< BRep > >(
              std::move( background_ ), output_, *metric_ );
        }

        // labels[v] belongs to vertex v of the plan, so the output mesh must be empty before the
        // call and labels must not be longer than the points. Vertices past the end of a shorter
        // list get no unique vertex here.
        void set_surface( const uuid& background,
                          const MeshPlan& plan,
                          const std::vector< index_t >& labels )
        {
            const auto& surface = output_surface( background );
            auto& builder = data_->output_builder();
            write_surface( *builder.surface_mesh_builder( surface.id() ),
                           plan );
            for ( index_t v = 0; v < labels.size(); v++ )
            {
                builder.set_unique_vertex( { surface.component_id(), v },
                                           unique( labels[v] ) );
            }
        }

        // The edges are a plain chain, so the points must be given in order along the line. Using
        // the labels of the matching surface vertices is what attaches the line to the surface.
        void set_line( const uuid& background,
                       const std::vector< Point< 3 > >& points,
                       const std::vector< index_t >& labels )
        {
            const auto& line = data_->output().line( data_->output_id(
              { Line< 3 >::component_type_static(), background } ) );
            auto& builder = data_->output_builder();
            write_line( *builder.line_mesh_builder( line.id() ),
                        points,
                        chain( points.size() ) );
            for ( index_t v = 0; v < labels.size(); v++ )
            {
                builder.set_unique_vertex( { line.component_id(), v },
                                           unique( labels[v] ) );
            }
        }

        // Translates the background id into the id of its output counterpart, as the two models do
        // not share ids.
        [[nodiscard]] const Surface< 3 >& output_surface(
          const uuid& background ) const
        {
            return data_->output().surface( data_->output_id(
              { Surface< 3 >::component_type_static(), background } ) );
        }

        [[nodiscard]] RemeshingData< BRep >& data() { return *data_; }
        [[nodiscard]] const BRep& output() const { return output_; }
        [[nodiscard]] BRepGeometricModifier& modifier()
        {
            return data_->output_modifier();
        }

    private:
        // Finds or creates: labels 7, 12, 7 create two unique vertices, and the third call returns
        // the first one. A label is only a key, not the index of the unique vertex, so labels may
        // have large gaps.
        index_t unique( index_t label )
        {
            const auto found = uniques_.find( label );
            if ( found != uniques_.end() )
            {
                return found->second;
            }
            const auto created = data_->output_builder().create_unique_vertex();
            uniques_.emplace( label, created );
            return created;
        }

        static void write_surface( SurfaceMeshBuilder< 3 >& builder,
                                   const MeshPlan& plan )
        {
            for ( const auto& point : plan.points )
            {
                builder.create_point( point );
            }
            for ( const auto& triangle : plan.triangles )
            {
                builder.create_polygon( triangle );
            }
            // Comes last, because adjacencies are derived from the complete set of triangles.
            builder.compute_polygon_adjacencies();
        }

        static void write_line(
          EdgedCurveBuilder< 3 >& builder,
          const std::vector< Point< 3 > >& points,
          const std::vector< std::array< index_t, 2 > >& edges )
        {
            for ( const auto& point : points )
            {
                builder.create_point( point );
            }
            for ( const auto& edge : edges )
            {
                builder.create_edge( edge[0], edge[1] );
            }
        }

    private:
        BRep background_;
        std::unique_ptr< BRepBuilder > builder_;
        BRep output_;
        std::unique_ptr< ConstantMetric< 3 > > metric_;
        // Declared after output_ and metric_, so it is destroyed before the objects it was built
        // with.
        std::unique_ptr< RemeshingData< BRep > > data_;
        // Kept for the whole life of the model, so equal labels meet across separate set_surface()
        // and set_line() calls.
        absl::flat_hash_map< index_t, index_t > uniques_;
    };

    /// Grid of the coordinate lists, vertex j * xs.size() + i at
    /// (xs[i], ys[j], height(xs[i], ys[j])), cells cut along the diagonal
    /// from their first corner; triangles face +z.
    template< typename Height >
    MeshPlan grid_plan( const std::vector< double >& xs,
                        const std::vector< double >& ys,
                        const Height& height )
    {
        MeshPlan plan;
        const auto nx = static_cast< index_t >( xs.size() );
        for ( const auto y : ys )
        {
            for ( const auto x : xs )
            {
                plan.points.push_back( p3( x, y, height( x, y ) ) );
            }
        }
        // Lists with fewer than two values give no cell and so no triangle.
        for ( index_t j = 0; j + 1 < ys.size(); j++ )
        {
            for ( index_t i = 0; i + 1 < nx; i++ )
            {
                // Corner v has v + 1 to its right and v + nx above it. With three xs, cell (0, 0)
                // gives (0, 1, 4) and (0, 4, 3), both counterclockwise seen from +z as long as xs
                // and ys increase.
                const auto v = j * nx + i;
                plan.triangles.push_back( { v, v + 1, v + nx + 1 } );
                plan.triangles.push_back( { v, v + nx + 1, v + nx } );
            }
        }
        return plan;
    }

    /// The four border chains of a grid plan (bottom, right, top, left).
    inline std::array< std::vector< index_t >, 4 > grid_borders( index_t nx,
                                                                 index_t ny )
    {
        // The chains run counterclockwise, each starting at the vertex where the previous one
        // ends. A 3 x 3 grid gives 0 1 2, then 2 5 8, then 8 7 6, then 6 3 0, so each corner is in
        // two chains.
        std::array< std::vector< index_t >, 4 > borders;
        for ( index_t i = 0; i < nx; i++ )
        {
            borders[0].push_back( i );
            borders[2].push_back( ( ny - 1 ) * nx + nx - 1 - i );
        }
        for ( index_t j = 0; j < ny; j++ )
        {
            borders[1].push_back( j * nx + nx - 1 );
            borders[3].push_back( ( ny - 1 - j ) * nx );
        }
        return borders;
    }

    // Gives cells + 1 values, both ends included: steps( -1, 1, 4 ) is -1, -0.5, 0, 0.5, 1. cells
    // must be at least 1, since 0 would divide zero by zero.
    inline std::vector< double > steps( double from, double to, index_t cells )
    {
        std::vector< double > values;
        for ( index_t i = 0; i <= cells; i++ )
        {
            // Multiplying by the double first keeps the division in floating point; i / cells
            // alone would be an integer division.
            values.push_back( from + ( to - from ) * i / cells );
        }
        return values;
    }

    /// A background surface of grid `background` bounded by four lines, and
    /// its output of grid `output` with labels from `first_label` on.
    struct GridSurface
    {
        // The ids are those of the background; lines[l] and output_borders[l] describe the same
        // side of the grid.
        uuid surface;
        std::array< uuid, 4 > lines;
        MeshPlan output;
        std::array< std::vector< index_t >, 4 > output_borders;
        index_t first_label{ 0 };
    };

    // Call before start(). Only the background is written here; the output grid is just stored for
    // set_grid_output(). Both grids should span the same rectangle, so that their borders follow
    // the same sides.
    template< typename Height >
    GridSurface add_grid_surface( RepairModel& model,
                                  const std::vector< double >& background_xs,
                                  const std::vector< double >& background_ys,
                                  const std::vector< double >& output_xs,
                                  const std::vector< double >& output_ys,
                                  const Height& height,
                                  index_t first_label )
    {
        GridSurface grid;
        const auto background =
          grid_plan( background_xs, background_ys, height );
        grid.surface = model.add_surface( background );
        const auto borders =
          grid_borders( background_xs.size(), background_ys.size() );
        for ( index_t l = 0; l < 4; l++ )
        {
            std::vector< Point< 3 > > points;
            for ( const auto v : borders[l] )
            {
                points.push_back( background.points[v] );
            }
            grid.lines[l] = model.add_line( points );
            model.bound( grid.lines[l], grid.surface );
        }
        grid.output = grid_plan( output_xs, output_ys, height );
        grid.output_borders =
          grid_borders( output_xs.size(), output_ys.size() );
        grid.first_label = first_label;
        return grid;
    }

    /// Writes the output surface and its border lines (after start()).
    inline void set_grid_output( RepairModel& model, const GridSurface& grid )
    {
        // Surface vertex v gets first_label + v, and the border lines below reuse these labels.
        // Each line vertex thus shares the unique vertex of its surface vertex, and two lines
        // meeting at a corner share that corner.
        std::vector< index_t > labels;
        for ( index_t v = 0; v < grid.output.points.size(); v++ )
        {
            labels.push_back( grid.first_label + v );
        }
        model.set_surface( grid.surface, grid.output, labels );
        for ( index_t l = 0; l < 4; l++ )
        {
            std::vector< Point< 3 > > points;
            std::vector< index_t > line_labels;
            for ( const auto v : grid.output_borders[l] )
            {
                points.push_back( grid.output.points[v] );
                line_labels.push_back( labels[v] );
            }
            model.set_line( grid.lines[l], points, line_labels );
        }
    }

    /// A flat square [-1, 1]^2 at z = 0 under a sheet z = h (1 - (x / x0)^2)
    /// over [-2, 2]^2 that goes below z = 0 only beyond |x| = x0 > 1: the
    /// backgrounds do not meet, but the sheet's output chords, from vertices
    /// at the given abscissae, may dip through the square.
    struct AlmostTouching
    {
        GridSurface square;
        GridSurface sheet;
    };

    // Fills the background only; the caller runs start(), then set_almost_touching_output(). With
    // h = 1, x0 = 1.25 and abscissae -2, 0, 2, the sheet is at 0.36 for x = 1, but the output
    // chord from (0, 1) to (2, -1.56) is at -0.28 there, below the square.
    inline AlmostTouching almost_touching(
      RepairModel& model,
      double h,
      double x0,
      const std::vector< double >& sheet_xs,
      index_t square_cells = 4 )
    {
        AlmostTouching result;
        const auto flat = []( double, double ) { return 0.; };
        const auto sheet = [h, x0]( double x, double )
        { return h * ( 1 - ( x / x0 ) * ( x / x0 ) ); };
        result.square = add_grid_surface( model,
                                          steps( -1, 1, 2 ),
                                          steps( -1, 1, 2 ),
                                          steps( -1, 1, square_cells ),
                                          steps( -1, 1, square_cells ),
                                          flat,
                                          0 );
        // The 40 background cells are 0.1 wide and put vertices at x = -1 and x = 1. For h > 0 all
        // vertices in between lie above zero, so the background triangles over the square do too.
        // Labels from 10000 stay apart from those of the square while square_cells is at most 99;
        // an overlap would join the two surfaces.
        result.sheet = add_grid_surface( model,
                                         steps( -2, 2, 40 ),
                                         steps( -2, 2, 4 ),
                                         sheet_xs,
                                         steps( -2, 2, 4 ),
                                         sheet,
                                         10000 );
        return result;
    }

    inline void set_almost_touching_output( RepairModel& model,
                                            const AlmostTouching& fixture )
    {
        set_grid_output( model, fixture.square );
        set_grid_output( model, fixture.sheet );
    }

    inline std::vector< index_t > labels( index_t first, index_t nb )
    {
        std::vector< index_t > result( nb );
        for ( index_t v = 0; v < nb; v++ )
        {
            result[v] = first + v;
        }
        return result;
    }

    /// A flat background [0, 4]^2 of `background_cells` cells a side and
    /// its output grid of 4 x 4 cells with vertex 12, at (2, 2), pushed over
    /// the edge 13-18 (x = 3) to `apex` (by default (3.2, 2.4)): triangle
    /// (12, 13, 18) folds onto its neighbour. Returns the background
    /// surface; the model is started.
    inline uuid folded_grid( RepairModel& model,
                             const Point< 3 >& apex = p3( 3.2, 2.4, 0 ),
                             index_t background_cells = 8 )
    {
        // Needs a model not yet started, as it adds the surface and calls start() itself. No
        // border lines are added.
        const auto flat = []( double, double ) { return 0.; };
        const auto id = model.add_surface(
          grid_plan( steps( 0, 4, background_cells ),
                     steps( 0, 4, background_cells ), flat ) );
        model.start( 10 );
        auto output = grid_plan( steps( 0, 4, 4 ), steps( 0, 4, 4 ), flat );
        // Vertex 12 is 2 * 5 + 2 in the 5 x 5 grid. With the default apex, twice the signed area
        // of (12, 13, 18) goes from 1 to -0.2, so the triangle faces -z, and the apex falls inside
        // (13, 19, 18), the neighbour across the edge.
        output.points[12] = apex;
        model.set_surface( id, output, labels( 0, 25 ) );
        return id;
    }

} // namespace quarn::surface_repair_testing

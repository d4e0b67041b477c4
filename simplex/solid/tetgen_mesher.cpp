/*
 * Builds a tetrahedral mesh from points, triangles and edges with TetGen and hands it to a solid
 * builder. TetgenMesher forwards to Impl, whose arrays are created first, then filled entry by
 * entry, then meshed, then converted. Meshing works on coordinates moved to a small local frame,
 * checks them there, runs the library's steps under a process-wide lock and moves the points back.
 * The point markers travel through the mesher and link output points to input ones. The conversion
 * works on plain views of the lists, drops enclosed regions and renumbers what is left before it
 * touches the builder.
 */
#include <simplex/solid/tetgen_mesher.h>

#define TETLIBRARY
#include <tetgen.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <kernova/async/parallel_for.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/point.h>
#include <kernova/mesh/builder/tetrahedral_solid_builder.h>
#include <limits>
#include <mutex>
#include <new>

namespace
{
    // Held in 64 bits so that the comparisons and the std::min against it are done without 32-bit
    // overflow.
    constexpr std::int64_t TETGEN_MAX_COUNT =
      std::numeric_limits< int >::max();

    /// The signed 32-bit count `nb` * `stride`, or std::bad_array_new_length.
    int checked_count( std::int64_t nb, std::int64_t stride )
    {
        // With a stride of 3, nb = 715827882 gives 2147483646 and passes, while 715827883 gives
        // 2147483649 and throws.
        if ( nb * stride > TETGEN_MAX_COUNT )
        {
            throw std::bad_array_new_length{};
        }
        // Only the product is tested; the value returned is `nb` itself, so callers multiply by
        // the stride again when they allocate.
        return static_cast< int >( nb );
    }

    // Rejects NaN as well as infinities. A NaN after the first point would go unnoticed in the
    // bounds, because std::min and std::max keep their first argument when the comparison is
    // false.
    bool is_finite( const quarn::Point< 3 >& point )
    {
        return std::isfinite( point.value( 0 ) ) &&
               std::isfinite( point.value( 1 ) ) &&
               std::isfinite( point.value( 2 ) );
    }

    /// The mesher's predicates keep process-wide bounds set from each
    /// input's extent: one run at a time.
    std::mutex& tetgen_mesher_mutex()
    {
        // Constructed on the first call; the language makes that initialisation happen once even
        // when several threads arrive together.
        static std::mutex mutex;
        return mutex;
    }

    /// After a failure the mesh has already released its storage but kept
    /// the pointers: forget them so that deleting it frees nothing twice.
    void forget_released_storage( tetgenmesh& mesh )
    {
        // Each pointer that the mesh frees on destruction has to be reset here, so this list must
        // follow the library's own list of pools and arrays.
        mesh.bgm = nullptr;
        mesh.points = nullptr;
        mesh.dummypoint = nullptr;
        mesh.tetrahedrons = nullptr;
        mesh.subfaces = nullptr;
        mesh.subsegs = nullptr;
        mesh.tet2segpool = nullptr;
        mesh.tet2subpool = nullptr;
        mesh.flippool = nullptr;
        mesh.unflipqueue = nullptr;
        mesh.cavetetlist = nullptr;
        mesh.cavebdrylist = nullptr;
        mesh.caveoldtetlist = nullptr;
        mesh.cavetetvertlist = nullptr;
        mesh.caveshlist = nullptr;
        mesh.caveshbdlist = nullptr;
        mesh.cavesegshlist = nullptr;
        mesh.cavetetshlist = nullptr;
        mesh.cavetetseglist = nullptr;
        mesh.caveencshlist = nullptr;
        mesh.caveencseglist = nullptr;
        mesh.subsegstack = nullptr;
        mesh.subfacstack = nullptr;
        mesh.subvertstack = nullptr;
        mesh.idx2facetlist = nullptr;
        mesh.facetverticeslist = nullptr;
        mesh.segmentendpointslist = nullptr;
        mesh.highordertable = nullptr;
    }

    /// The library's own sequence for a piecewise linear complex whose
    /// surface is kept (p, Y), with the mesh on the heap: its failure path
    /// releases the mesh storage before raising the code, and the library
    /// entry would release it a second time while unwinding.
    void run_tetgen( tetgenbehavior& behaviour, tetgenio& input, tetgenio& output )
    {
        // Held until the function returns or throws, so it covers the predicates' setup, every use
        // of them and the deletion of the mesh.
        std::lock_guard< std::mutex > lock{ tetgen_mesher_mutex() };
        auto* mesh = new tetgenmesh();
        try
        {
            // The mesh only borrows the behaviour and the input, which must outlive it.
            mesh->b = &behaviour;
            mesh->in = &input;
            mesh->addin = nullptr;
            // The pools must exist before transfernodes copies the points into them. That copy
            // also computes the xmin to zmax bounds read by exactinit just below.
            mesh->initializepools();
            mesh->transfernodes();
            // Sets the error bounds of the geometric predicates from the three extents, so it has
            // to come before the first Delaunay step, which relies on them.
            exactinit( behaviour.verbose, behaviour.noexact,
                       behaviour.nostaticfilter, mesh->xmax - mesh->xmin,
                       mesh->ymax - mesh->ymin, mesh->zmax - mesh->zmin );
            std::clock_t time{};
            mesh->incrementaldelaunay( time );
            // The order matters from here on: the surface mesh gives the segments and facets to
            // recover in the volume, and carving can tell inside from outside only once that
            // boundary is recovered.
            mesh->meshsurface();
            mesh->recoverboundary( time );
            mesh->carveholes();
            // Boundary recovery may have put extra points on the surface. Since the surface has to
            // be kept as given, they are removed or moved off it when there are some.
            if ( mesh->subvertstack->objects > 0L )
            {
                mesh->suppresssteinerpoints();
            }
            mesh->recoverdelaunay();
            // Impl asks for quality only when there are no extra points, so with extra points this
            // refinement step is skipped.
            if ( behaviour.quality != 0 )
            {
                mesh->delaunayrefinement();
            }
            if ( behaviour.optlevel > 0 )
            {
                mesh->optimizemesh();
            }
            // Removes duplicate and unused vertices so that the output numbering has no gaps.
            // Output indices can therefore differ from input indices, which is why points are
            // matched later through their markers.
            if ( behaviour.nojettison == 0 &&
                 ( mesh->dupverts > 0 || mesh->unuverts > 0 ) )
            {
                mesh->jettisonnodes();
            }
            // Must be set before the lists are written, because they are numbered from it. Impl
            // uses 0, so the output indices can be used directly as array positions.
            output.firstnumber = input.firstnumber;
            output.mesh_dim = input.mesh_dim;
            mesh->outnodes( &output );
            // Without tetrahedra the list stays null, and assign_result later reports an empty
            // mesh.
            if ( mesh->tetrahedrons->items > 0L )
            {
                mesh->outelements( &output );
            }
            // Comes after outelements, which gives each tetrahedron the number that the neighbour
            // list refers to.
            mesh->outneighbors( &output );
        }
        catch ( int code )
        {
            // An int is what the library's failure path throws. The mesh storage is already gone
            // at this point, so the pointers are cleared before the delete.
            forget_released_storage( *mesh );
            delete mesh;
            throw quarn::KernovaException(
              quarn::internal::tetgen_failure_message( code ) );
        }
        catch ( ... )
        {
            // Other exceptions, such as std::bad_alloc, do not come from that failure path: the
            // mesh still owns its storage and a plain delete releases it.
            delete mesh;
            throw;
        }
        delete mesh;
    }

    std::array< double, 3 > point_coordinates( absl::Span< const double > list,
                                               quarn::index_t index )
    {
        // Returned as an array so that two points can be compared with ==, which is an exact test
        // without tolerance. The caller must keep `index` below a third of the list's size.
        return { list[3 * index], list[3 * index + 1], list[3 * index + 2] };
    }

    /// The mesher merges points closer than 1e-8 of its input's bounding box
    /// diagonal: a segment or triangle joining such points ends the process,
    /// and a point set that thin loses points. Inputs within ten times that
    /// are refused.
    constexpr double TETGEN_MESHER_RELATIVE_TOLERANCE = 1e-7;

    constexpr std::array< char, 3 > TETGEN_MESHER_AXES{ 'x', 'y', 'z' };

    // Left squared because the search for the farthest point only compares values. It is used on
    // local coordinates, which are small enough for the squares not to overflow.
    double tetgen_mesher_squared_distance( const double* a, const double* b )
    {
        double result{ 0 };
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            result += ( a[c] - b[c] ) * ( a[c] - b[c] );
        }
        return result;
    }

    /// Squared distance from `p` to the line through `a` and the unit
    /// direction `u`.
    double tetgen_mesher_squared_line_distance(
      const double* p,
      const double* a,
      const std::array< double, 3 >& u )
    {
        // Removes from p - a its part along `u`; what remains is perpendicular to the line. For a
        // = (0, 0, 0), u = (1, 0, 0) and p = (1, 2, 0), `along` is 1, d becomes (0, 2, 0) and the
        // result is 4.
        std::array< double, 3 > d{ p[0] - a[0], p[1] - a[1], p[2] - a[2] };
        const auto along = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            d[c] -= along * u[c];
        }
        return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    }

    /// The lowest and highest coordinates of `nb` > 0 points.
    std::array< std::array< double, 3 >, 2 > tetgen_mesher_bounds(
      const double* points,
      int nb )
    {
        std::array< std::array< double, 3 >, 2 > bounds;
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            // The first point seeds both corners, hence the need for at least one point; the loop
            // below then starts at the second.
            bounds[0][c] = points[c];
            bounds[1][c] = points[c];
        }
        for ( int p = 1; p < nb; p++ )
        {
            for ( quarn::local_index_t c = 0; c < 3; c++ )
            {
                bounds[0][c] = std::min( bounds[0][c], points[3 * p + c] );
                bounds[1][c] = std::max( bounds[1][c], points[3 * p + c] );
            }
        }
        return bounds;
    }

    /// The exact change of frame x -> (x - origin) * 2^-exponent that puts
    /// the input's bounding box within [-1, 1.5]^3 for the mesher: the
    /// origin is 0 unless the box lies far from it, and is then a multiple
    /// of 2^exponent, so that both the subtraction and the scaling are exact
    /// and bring the input points back bit for bit. Inputs of unit size near
    /// the origin are left as they are.
    struct TetgenMesherFrame
    {
        std::array< double, 3 > origin{ 0, 0, 0 };
        int exponent{ 0 };

        // Subtracts before scaling, and to_global undoes both in reverse order. With exponent 3
        // and origin 80, 85 becomes (85 - 80) / 8 = 0.625, and 0.625 * 8 + 80 gives 85 again.
        void to_local( double* point ) const
        {
            for ( quarn::local_index_t c = 0; c < 3; c++ )
            {
                point[c] = std::ldexp( point[c] - origin[c], -exponent );
            }
        }

        void to_global( double* point ) const
        {
            for ( quarn::local_index_t c = 0; c < 3; c++ )
            {
                point[c] = std::ldexp( point[c], exponent ) + origin[c];
            }
        }
    };

    /// The frame of `nb` > 0 points after checking that their extent is
    /// finite and not zero.
    TetgenMesherFrame tetgen_mesher_frame( const double* points, int nb )
    {
        const auto [lo, hi] = tetgen_mesher_bounds( points, nb );
        double largest{ 0 };
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            // Two finite coordinates can have an infinite difference: from -1e308 to 1e308 the
            // extent is 2e308, above the largest double.
            if ( !std::isfinite( hi[c] - lo[c] ) )
            {
                throw quarn::KernovaException(
                  "[TetgenMesher::do_tetrahedralize] Coordinates out of "
                  "range: the points' extent along ",
                  TETGEN_MESHER_AXES[c],
                  " (from ",
                  lo[c],
                  " to ",
                  hi[c],
                  ") overflows" );
            }
            largest = std::max( largest, hi[c] - lo[c] );
        }
        // A single point ends here too. A zero extent has no power of two to scale by, so it must
        // be refused before frexp.
        if ( largest == 0 )
        {
            throw quarn::KernovaException(
              "[TetgenMesher::do_tetrahedralize] Input points without "
              "volume: all ",
              nb,
              " points coincide" );
        }
        TetgenMesherFrame frame;
        int exponent{ 0 };
        // 2^exponent >= largest > 2^(exponent - 1).
        const auto mantissa = std::frexp( largest, &exponent );
        // frexp returns a mantissa in [0.5, 1). An extent of 5 is 0.625 * 2^3 and keeps exponent
        // 3; an extent of 8 is 0.5 * 2^4 and is lowered to 3, since 2^3 already covers it. The
        // largest local extent is thus above 0.5 and at most 1.
        frame.exponent = mantissa == 0.5 ? exponent - 1 : exponent;
        const auto unit = std::ldexp( 1., frame.exponent );
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            // Halving before adding keeps the sum from overflowing when both bounds are near the
            // largest double.
            const auto centre = lo[c] / 2 + hi[c] / 2;
            // A centre within four units of zero is not shifted, so local coordinates can then
            // reach 4.5 in magnitude. Beyond that the origin moves: for points from 80 to 88 the
            // unit is 8, the centre 84 exceeds 32, and floor(10.5) * 8 = 80 puts the points
            // between 0 and 1.
            if ( std::fabs( centre ) > 4 * unit )
            {
                frame.origin[c] = std::floor( centre / unit ) * unit;
            }
        }
        return frame;
    }

    /// Raises when the points, in the frame of the mesher, lie within
    /// `tolerance` of one plane (axis-aligned first, which the mesher's
    /// predicates cannot even set up). `scale` brings lengths back.
    void tetgen_mesher_check_volume( const double* points,
                                     int nb,
                                     double tolerance,
                                     double scale )
    {
        const auto [lo, hi] = tetgen_mesher_bounds( points, nb );
        for ( quarn::local_index_t c = 0; c < 3; c++ )
        {
            // The comparison includes equality, so an extent of exactly the tolerance is refused.
            // Passing all three axes also guarantees that the points do not all coincide, which
            // the division by `ab` below needs.
            if ( hi[c] - lo[c] <= tolerance )
            {
                throw quarn::KernovaException(
                  "[TetgenMesher::do_tetrahedralize] Input points without "
                  "volume: their extent along ",
                  TETGEN_MESHER_AXES[c],
                  " is ",
                  ( hi[c] - lo[c] ) * scale,
                  ", within ",
                  tolerance * scale,
                  " (",
                  TETGEN_MESHER_RELATIVE_TOLERANCE,
                  " of their bounding box's diagonal)" );
            }
        }
        // A plane through three far apart points: the farthest from the
        // first, then the farthest from the line through both.
        const auto* a = points;
        // Returns a pointer to the farthest point and its value under `distance`. Starting from -1
        // lets a distance of 0 win, so the result is always one of the points; the strict
        // comparison keeps the lowest index on ties.
        const auto farthest = [points, nb]( const auto& distance )
        {
            int best{ 0 };
            double best_distance{ -1 };
            for ( int p = 0; p < nb; p++ )
            {
                const auto value = distance( points + 3 * p );
                if ( value > best_distance )
                {
                    best = p;
                    best_distance = value;
                }
            }
            return std::make_pair( points + 3 * best, best_distance );
        };
        // `ab` is above zero here: at least one axis extent is positive, so some point differs
        // from the first.
        const auto [b, ab2] =
          farthest( [a]( const double* p )
                    { return tetgen_mesher_squared_distance( p, a ); } );
        const auto ab = std::sqrt( ab2 );
        const std::array< double, 3 > u{ ( b[0] - a[0] ) / ab,
                                         ( b[1] - a[1] ) / ab,
                                         ( b[2] - a[2] ) / ab };
        const auto [c, line2] = farthest(
          [a, &u]( const double* p )
          { return tetgen_mesher_squared_line_distance( p, a, u ); } );
        // Cross product of the unit direction `u` with c - a. Because `u` has length 1, the length
        // of the result is the distance from `c` to the line.
        std::array< double, 3 > normal{
            u[1] * ( c[2] - a[2] ) - u[2] * ( c[1] - a[1] ),
            u[2] * ( c[0] - a[0] ) - u[0] * ( c[2] - a[2] ),
            u[0] * ( c[1] - a[1] ) - u[1] * ( c[0] - a[0] )
        };
        const auto length =
          std::sqrt( normal[0] * normal[0] + normal[1] * normal[1] +
                     normal[2] * normal[2] );
        // Staying at 0 when the points are nearly on one line makes that case fail the same final
        // test as a flat set.
        double thickness{ 0 };
        // `line2` is a squared distance and is compared with the squared tolerance. The test on
        // `length` protects the division that follows.
        if ( line2 > tolerance * tolerance && length > 0 )
        {
            for ( auto& value : normal )
            {
                value /= length;
            }
            // Keeps the largest distance to the plane on either side, not the sum of both sides.
            // For (0, 0, 0), (1, 0, 0), (0, 1, 0) and (0, 0, 1), the first three points give the
            // normal (0, 0, 1) and the last one a thickness of 1.
            for ( int p = 0; p < nb; p++ )
            {
                const auto* q = points + 3 * p;
                thickness =
                  std::max( thickness,
                            std::fabs( ( q[0] - a[0] ) * normal[0] +
                                       ( q[1] - a[1] ) * normal[1] +
                                       ( q[2] - a[2] ) * normal[2] ) );
            }
        }
        if ( thickness <= tolerance )
        {
            throw quarn::KernovaException(
              "[TetgenMesher::do_tetrahedralize] Input points without "
              "volume: all lie within ",
              tolerance * scale,
              " of one plane (",
              TETGEN_MESHER_RELATIVE_TOLERANCE,
              " of their bounding box's diagonal)" );
        }
    }
} // namespace

namespace quarn::internal
{
    // Owns the library's input and output together with the storage that the input's facets point
    // into. Each create method sizes its arrays and fills them with "not set" values, the matching
    // set method overwrites one entry, and do_tetrahedralize refuses to start while an entry is
    // still unset. Points have to be created before triangles or edges are set, because vertex
    // indices are checked against the number of points.
    class TetgenMesher::Impl
    {
    public:
        // Takes ownership of the builder but only refers to the extra points: the caller's array
        // must stay alive until create_input_vertices has copied them.
        Impl( std::unique_ptr< TetrahedralSolidBuilder< 3 > > builder,
              absl::Span< const Point< 3 > > extra_points )
          : builder_( std::move( builder ) ), extra_points_( extra_points )
        {
            if ( !builder_ )
            {
                throw KernovaException( "[TetgenMesher] No solid builder" );
            }
            // Zero-based numbering matches the array positions used throughout; run_tetgen copies
            // it to the output.
            input_.firstnumber = 0;
            behaviour_.plc = 1;
            behaviour_.nobisect = 1;
            // Gives each tetrahedron the number of the region it lies in, from which
            // assign_tetgen_output tells enclosed regions apart.
            behaviour_.regionattrib = 1;
            // Asks for the neighbour list, without which assign_tetgen_output refuses the result.
            behaviour_.neighout = 1;
            behaviour_.nofacewritten = 1;
            behaviour_.quiet = 1;
            behaviour_.mindihedral = 3.5;
            // Refinement is only requested without extra points; `minratio` then bounds the ratio
            // of a tetrahedron's circumradius to its shortest edge. With extra points, the quality
            // step of run_tetgen does not run.
            if ( extra_points_.empty() )
            {
                behaviour_.quality = 1;
                behaviour_.minratio = 1.0;
            }
        }

        // The library's destructor frees the facets and their polygons itself, but here they
        // belong to vectors. This body runs before the members are destroyed, so detaching them
        // prevents a second release. The point, marker and edge arrays were allocated with new[]
        // and are left for the library to free.
        ~Impl()
        {
            input_.facetlist = nullptr;
            input_.numberoffacets = 0;
            facets_.clear();
        }

        // Lays out the complex's points first and the extra points after them: with 10 vertices,
        // extra point 2 gets index 12. Only the extra points are written here; the others wait for
        // set_input_point.
        void create_input_vertices( index_t nb_vertices )
        {
            // The sum is made in 64 bits so that it cannot wrap around before checked_count tests
            // it.
            const auto nb_total = static_cast< std::int64_t >( nb_vertices ) +
                                  static_cast< std::int64_t >(
                                    extra_points_.size() );
            const auto count = checked_count( nb_total, 3 );
            // Checked before the old arrays are released, so a refused call leaves the previous
            // input untouched.
            for ( const auto& point : extra_points_ )
            {
                if ( !is_finite( point ) )
                {
                    throw KernovaException(
                      "[TetgenMesher::create_input_vertices] Extra point ",
                      point.string(), " is not finite" );
                }
            }
            delete[] input_.pointlist;
            delete[] input_.pointmarkerlist;
            // The pointers are cleared before allocating: if a new throws, the library's
            // destructor must not find an array that was already deleted.
            input_.pointlist = nullptr;
            input_.pointmarkerlist = nullptr;
            input_.pointlist = new double[3 * static_cast< std::size_t >( count )];
            input_.pointmarkerlist = new int[static_cast< std::size_t >( count )];
            input_.numberofpoints = count;
            nb_complex_points_ = nb_vertices;
            // Marker 0 means "not set yet" until set_input_point replaces it; check_input_complete
            // looks for it.
            std::fill_n( input_.pointmarkerlist, nb_vertices, 0 );
            for ( index_t j = 0; j < extra_points_.size(); j++ )
            {
                write_point( nb_vertices + j, extra_points_[j] );
                // The complement turns 0, 1, 2 into -1, -2, -3. Extra points thus have negative
                // markers, apart from the positive ones of the complex and from 0, and applying ~
                // again gives the index back.
                input_.pointmarkerlist[nb_vertices + j] =
                  ~static_cast< int >( j );
            }
        }

        void set_input_point( index_t index,
                              const Point< 3 >& point,
                              index_t unique_vertex )
        {
            // The limit is the number of complex points, not the total, so that a call cannot
            // overwrite an extra point.
            if ( index >= nb_complex_points_ )
            {
                throw KernovaException( "[TetgenMesher::set_input_point] Point ",
                                        index, " out of range (",
                                        nb_complex_points_, " points)" );
            }
            if ( !is_finite( point ) )
            {
                throw KernovaException( "[TetgenMesher::set_input_point] Point ",
                                        index, " ", point.string(),
                                        " is not finite" );
            }
            // The marker is the vertex plus one and must fit in an int: the largest vertex
            // accepted is 2147483646, stored as 2147483647.
            if ( unique_vertex >= static_cast< index_t >( TETGEN_MAX_COUNT ) )
            {
                throw KernovaException( "[TetgenMesher::set_input_point] Unique "
                                        "vertex ",
                                        unique_vertex, " of point ", index,
                                        " is too large" );
            }
            write_point( index, point );
            // Shifted by one because 0 is taken: vertex 0 is stored as marker 1, and
            // assign_tetgen_output subtracts the one again.
            input_.pointmarkerlist[index] =
              static_cast< int >( unique_vertex ) + 1;
        }

        // Builds one facet per triangle, made of one polygon of three vertices. A second call
        // starts over and discards the triangles set before.
        void create_input_triangles( index_t nb_triangles )
        {
            const auto count = checked_count( nb_triangles, 3 );
            // Detached first because the vectors below may move their storage; if one of them
            // throws, the input must not keep a pointer to freed memory.
            input_.facetlist = nullptr;
            input_.numberoffacets = 0;
            facets_.assign( nb_triangles, tetgenio::facet{} );
            polygons_.assign( nb_triangles, tetgenio::polygon{} );
            // -1 is never a valid vertex, so check_input_complete can recognise a triangle that
            // was not set.
            vertex_indices_.assign( 3 * static_cast< std::size_t >( count ), -1 );
            for ( index_t t = 0; t < nb_triangles; t++ )
            {
                auto& polygon = polygons_[t];
                // Facets point to polygons, and polygons point into the index array. None of the
                // three vectors may be resized while the input refers to them.
                polygon.vertexlist = &vertex_indices_[3 * t];
                polygon.numberofvertices = 3;
                auto& facet = facets_[t];
                facet.polygonlist = &polygon;
                facet.numberofpolygons = 1;
                facet.holelist = nullptr;
                facet.numberofholes = 0;
            }
            input_.facetlist = facets_.data();
            input_.numberoffacets = count;
        }

        void set_input_triangle( index_t index,
                                 const std::array< index_t, 3 >& vertices )
        {
            if ( index >= polygons_.size() )
            {
                throw KernovaException(
                  "[TetgenMesher::set_input_triangle] Triangle ", index,
                  " out of range (", polygons_.size(), " triangles)" );
            }
            // Runs before anything is written, so a refused triangle keeps its former vertices.
            // With no points created, each index is out of range.
            check_element_vertices(
              "[TetgenMesher::set_input_triangle] Triangle ", index, vertices );
            for ( local_index_t v = 0; v < 3; v++ )
            {
                vertex_indices_[3 * index + v] =
                  static_cast< int >( vertices[v] );
            }
        }

        // Unlike the facets, this array is allocated with new[] and handed over to the library's
        // structure, which frees it. Both ends start at -1, meaning not set.
        void create_input_edges( index_t nb_edges )
        {
            const auto count = checked_count( nb_edges, 2 );
            delete[] input_.edgelist;
            input_.edgelist = nullptr;
            input_.edgelist = new int[2 * static_cast< std::size_t >( count )];
            std::fill_n( input_.edgelist, 2 * static_cast< std::size_t >( count ),
                         -1 );
            input_.numberofedges = count;
        }

        void set_input_edge( index_t index, index_t first, index_t second )
        {
            // `numberofedges` is the number given to create_input_edges, so edges can only be set
            // after that call.
            if ( index >= static_cast< index_t >( input_.numberofedges ) )
            {
                throw KernovaException( "[TetgenMesher::set_input_edge] Edge ",
                                        index, " out of range (",
                                        input_.numberofedges, " edges)" );
            }
            check_element_vertices( "[TetgenMesher::set_input_edge] Edge ",
                                    index, std::array< index_t, 2 >{ first,
                                                                     second } );
            input_.edgelist[2 * index] = static_cast< int >( first );
            input_.edgelist[2 * index + 1] = static_cast< int >( second );
        }

        // Runs on local coordinates in place, then puts the input back and converts the output.
        // The input holds the caller's coordinates again whether the run succeeds or throws.
        void do_tetrahedralize()
        {
            // Comes first because the later checks use the stored vertex indices as array
            // positions, and an unset entry holds -1.
            check_input_complete();
            const auto nb_points = input_.numberofpoints;
            const auto frame =
              tetgen_mesher_frame( input_.pointlist, nb_points );
            // A copy, rather than a call to to_global, gives back the caller's coordinates without
            // any rounding.
            const std::vector< double > global_points(
              input_.pointlist, input_.pointlist + 3 * nb_points );
            for ( int p = 0; p < nb_points; p++ )
            {
                frame.to_local( input_.pointlist + 3 * p );
            }
            try
            {
                // Passes the size of the frame's unit so that lengths in error messages are in the
                // caller's units.
                check_local_input( std::ldexp( 1., frame.exponent ) );
                // Bounds the points the refinement may add.
                behaviour_.steinerleft = static_cast< int >( std::min(
                  TETGEN_MAX_COUNT,
                  50 * static_cast< std::int64_t >( nb_points ) + 100000 ) );
                run_tetgen( behaviour_, input_, output_ );
            }
            catch ( ... )
            {
                // Restores the coordinates before the exception leaves, so that a later call does
                // not apply the frame change twice.
                std::copy( global_points.begin(),
                           global_points.end(),
                           input_.pointlist );
                throw;
            }
            std::copy(
              global_points.begin(), global_points.end(), input_.pointlist );
            // Output points go back to the caller's frame, where assign_tetgen_output compares
            // them exactly with the restored input.
            for ( int p = 0; p < output_.numberofpoints; p++ )
            {
                auto* point = output_.pointlist + 3 * p;
                frame.to_global( point );
                // Near the limits of double, scaling back and adding the origin can round to
                // infinity.
                if ( !std::isfinite( point[0] ) || !std::isfinite( point[1] ) ||
                     !std::isfinite( point[2] ) )
                {
                    throw KernovaException(
                      "[TetgenMesher::do_tetrahedralize] Coordinates out of "
                      "range: a point the mesher added overflows" );
                }
            }
        }

        // Wraps the library's arrays in a view without copying them, so the view is only valid
        // while this object holds them. Lists the library left null stay empty, and
        // assign_tetgen_output decides which of them may be absent.
        TetgenMesherResult assign_result()
        {
            // A zero or negative count gives an empty span instead of wrapping to a huge size.
            const auto size = []( auto count, std::size_t stride )
            { return count > 0 ? static_cast< std::size_t >( count ) * stride : 0; };
            const auto nb_points = static_cast< std::size_t >( input_.numberofpoints );
            TetgenOutputView view;
            view.input_points = { input_.pointlist, nb_points * 3 };
            view.input_markers = { input_.pointmarkerlist, nb_points };
            view.points = { output_.pointlist, size( output_.numberofpoints, 3 ) };
            if ( output_.pointmarkerlist != nullptr )
            {
                view.markers = { output_.pointmarkerlist,
                                 size( output_.numberofpoints, 1 ) };
            }
            if ( output_.tetrahedronlist != nullptr )
            {
                view.tetrahedra = { output_.tetrahedronlist,
                                    size( output_.numberoftetrahedra, 4 ) };
            }
            // Read only when there is exactly one value per tetrahedron, the region number;
            // otherwise all tetrahedra are treated as one region.
            if ( output_.tetrahedronattributelist != nullptr &&
                 output_.numberoftetrahedronattributes == 1 )
            {
                view.attributes = { output_.tetrahedronattributelist,
                                    size( output_.numberoftetrahedra, 1 ) };
            }
            if ( output_.neighborlist != nullptr )
            {
                view.neighbours = { output_.neighborlist,
                                    size( output_.numberoftetrahedra, 4 ) };
            }
            return assign_tetgen_output( *builder_, view );
        }

    private:
        void write_point( index_t index, const Point< 3 >& point )
        {
            for ( local_index_t c = 0; c < 3; c++ )
            {
                input_.pointlist[3 * index + c] = point.value( c );
            }
        }

        // Shared by triangles and edges through the array size. Each vertex is tested against the
        // range and then against those before it, so {4, 7, 4} is refused when the third entry
        // meets the first.
        template< std::size_t size >
        void check_element_vertices( const char* what,
                                     index_t index,
                                     const std::array< index_t, size >& vertices ) const
        {
            // Clamped at 0 before the conversion, since a negative count would become a very large
            // unsigned one.
            const auto nb_points =
              static_cast< index_t >( std::max( input_.numberofpoints, 0 ) );
            for ( std::size_t v = 0; v < size; v++ )
            {
                if ( vertices[v] >= nb_points )
                {
                    throw KernovaException( what, index, " has point ",
                                            vertices[v], " out of range (",
                                            nb_points, " points)" );
                }
                for ( std::size_t w = 0; w < v; w++ )
                {
                    if ( vertices[v] == vertices[w] )
                    {
                        throw KernovaException(
                          what, index, " repeats point ", vertices[v] );
                    }
                }
            }
        }

        /// The input, in the mesher's frame, spans a volume and no segment
        /// or triangle joins points the mesher would merge.
        void check_local_input( double scale ) const
        {
            const auto nb_points = input_.numberofpoints;
            auto [lo, hi] = tetgen_mesher_bounds( input_.pointlist, nb_points );
            // The diagonal covers the extra points as well. For a unit cube it is about 1.732,
            // giving a tolerance of about 1.73e-7.
            const auto tolerance = TETGEN_MESHER_RELATIVE_TOLERANCE *
                                   std::sqrt( tetgen_mesher_squared_distance(
                                     lo.data(), hi.data() ) );
            tetgen_mesher_check_volume(
              input_.pointlist, nb_points, tolerance, scale );
            // Only points joined by an edge or a triangle side are compared; two close points that
            // nothing joins pass this check.
            const auto check_pair =
              [&]( const char* what, index_t element, int first, int second )
            {
                const auto distance = std::sqrt( tetgen_mesher_squared_distance(
                  input_.pointlist + 3 * first,
                  input_.pointlist + 3 * second ) );
                if ( distance <= tolerance )
                {
                    throw KernovaException(
                      "[TetgenMesher::do_tetrahedralize] ",
                      what,
                      " ",
                      element,
                      " joins points ",
                      first,
                      " and ",
                      second,
                      " ",
                      distance * scale,
                      " apart, within ",
                      tolerance * scale,
                      " (",
                      TETGEN_MESHER_RELATIVE_TOLERANCE,
                      " of the points' bounding box diagonal)" );
                }
            };
            for ( index_t t = 0; t < polygons_.size(); t++ )
            {
                const auto* vertices = &vertex_indices_[3 * t];
                check_pair( "Triangle", t, vertices[0], vertices[1] );
                check_pair( "Triangle", t, vertices[1], vertices[2] );
                check_pair( "Triangle", t, vertices[2], vertices[0] );
            }
            for ( int e = 0; e < input_.numberofedges; e++ )
            {
                check_pair( "Edge",
                            static_cast< index_t >( e ),
                            input_.edgelist[2 * e],
                            input_.edgelist[2 * e + 1] );
            }
        }

        // Must pass before any stored index is used. It only looks for values left by the create
        // methods, as the set methods have already checked the rest.
        void check_input_complete() const
        {
            if ( input_.pointlist == nullptr || input_.numberofpoints == 0 )
            {
                throw KernovaException( "[TetgenMesher::do_tetrahedralize] "
                                        "The input is empty: no points" );
            }
            // Stops at the complex's points: the extra ones got their markers on creation.
            for ( index_t p = 0; p < nb_complex_points_; p++ )
            {
                if ( input_.pointmarkerlist[p] == 0 )
                {
                    throw KernovaException( "[TetgenMesher::do_tetrahedralize] "
                                            "Input point ",
                                            p, " was not set" );
                }
            }
            for ( index_t t = 0; t < polygons_.size(); t++ )
            {
                // One index is enough, because set_input_triangle writes the three together after
                // checking them all.
                if ( vertex_indices_[3 * t] < 0 )
                {
                    throw KernovaException( "[TetgenMesher::do_tetrahedralize] "
                                            "Input triangle ",
                                            t, " was not set" );
                }
            }
            for ( int e = 0; e < input_.numberofedges; e++ )
            {
                if ( input_.edgelist[2 * e] < 0 )
                {
                    throw KernovaException( "[TetgenMesher::do_tetrahedralize] "
                                            "Input edge ",
                                            e, " was not set" );
                }
            }
        }

    private:
        std::unique_ptr< TetrahedralSolidBuilder< 3 > > builder_;
        // Not owned. It is read by the constructor and by create_input_vertices, and not
        // afterwards.
        absl::Span< const Point< 3 > > extra_points_;
        // Owns its point, marker and edge arrays, but its facet list belongs to `facets_`.
        tetgenio input_;
        tetgenio output_;
        tetgenbehavior behaviour_;
        // Filled together with `polygons_` and `vertex_indices_`, one entry per triangle in the
        // first two and three per triangle in the last.
        std::vector< tetgenio::facet > facets_;
        std::vector< tetgenio::polygon > polygons_;
        std::vector< int > vertex_indices_;
        // Separates the points set one by one, below this index, from the extra points that start
        // at it.
        index_t nb_complex_points_{ 0 };
    };

    TetgenMesher::TetgenMesher(
      std::unique_ptr< TetrahedralSolidBuilder< 3 > > builder,
      absl::Span< const Point< 3 > > extra_points )
      : impl_( std::make_unique< Impl >( std::move( builder ), extra_points ) )
    {
    }

    // Defaulted here, where Impl is a complete type, because the unique_ptr needs that to delete
    // it.
    TetgenMesher::~TetgenMesher() = default;

    void TetgenMesher::create_input_vertices( index_t nb_vertices )
    {
        impl_->create_input_vertices( nb_vertices );
    }

    void TetgenMesher::set_input_point( index_t index,
                                        const Point< 3 >& point,
                                        index_t unique_vertex )
    {
        impl_->set_input_point( index, point, unique_vertex );
    }

    void TetgenMesher::create_input_triangles( index_t nb_triangles )
    {
        impl_->create_input_triangles( nb_triangles );
    }

    void TetgenMesher::set_input_triangle(
      index_t index, const std::array< index_t, 3 >& vertices )
    {
        impl_->set_input_triangle( index, vertices );
    }

    void TetgenMesher::create_input_edges( index_t nb_edges )
    {
        impl_->create_input_edges( nb_edges );
    }

    void TetgenMesher::set_input_edge( index_t index,
                                       index_t first,
                                       index_t second )
    {
        impl_->set_input_edge( index, first, second );
    }

    void TetgenMesher::do_tetrahedralize()
    {
        impl_->do_tetrahedralize();
    }

    // Has to follow do_tetrahedralize: before it the output holds no tetrahedra and the call
    // throws for an empty mesh.
    TetgenMesherResult TetgenMesher::assign_result()
    {
        return impl_->assign_result();
    }

    // Translates the int codes that run_tetgen catches. A code without its own text keeps its
    // number: 7 gives "[TetgenMesher] Tetrahedralize failed (7)".
    std::string tetgen_failure_message( int code )
    {
        switch ( code )
        {
        case 1:
            return "[TetgenMesher] Out of memory";
        case 2:
            return "[TetgenMesher] Internal Error";
        case 3:
            return "[TetgenMesher] A self-intersection was detected";
        case 4:
            return "[TetgenMesher] A very small input feature size was "
                   "detected";
        case 5:
            return "[TetgenMesher] Two very close input polygons were detected";
        case 10:
            return "[TetgenMesher] An input error was detected";
        case 200:
            return "[TetgenMesher] Boundary contains Steiner points";
        default:
            return "[TetgenMesher] Tetrahedralize failed (" +
                   std::to_string( code ) + ")";
        }
    }

    // Checks the lists, selects the regions to keep, renumbers their tetrahedra and vertices,
    // matches points with the input and only then fills the builder. Each explicit throw comes
    // before the first builder call, so rejected lists leave the builder as it was.
    TetgenMesherResult assign_tetgen_output(
      TetrahedralSolidBuilder< 3 >& builder, const TetgenOutputView& output )
    {
        const auto nb_tetrahedra =
          static_cast< index_t >( output.tetrahedra.size() / 4 );
        if ( nb_tetrahedra == 0 )
        {
            throw KernovaException(
              "[TetgenMesher::assign_result] Generated mesh is empty" );
        }
        const auto nb_points = static_cast< index_t >( output.points.size() / 3 );
        // Neighbours are required, four per tetrahedron. Attributes and markers may be missing,
        // but must have one value per tetrahedron or per point when present.
        if ( output.neighbours.size() != output.tetrahedra.size() ||
             ( !output.attributes.empty() &&
               output.attributes.size() != nb_tetrahedra ) ||
             ( !output.markers.empty() && output.markers.size() != nb_points ) )
        {
            throw KernovaException(
              "[TetgenMesher::assign_result] Inconsistent output lists" );
        }
        for ( const auto vertex : output.tetrahedra )
        {
            // The sign is tested before the conversion to index_t. The loops below use these
            // values as array positions without further checks.
            if ( vertex < 0 || static_cast< index_t >( vertex ) >= nb_points )
            {
                throw KernovaException( "[TetgenMesher::assign_result] "
                                        "Tetrahedron vertex ",
                                        vertex, " out of range (", nb_points,
                                        " points)" );
            }
        }
        for ( const auto adjacent : output.neighbours )
        {
            // -1 stands for a face on the mesh boundary and is the only negative value allowed.
            if ( adjacent < -1 ||
                 ( adjacent >= 0 &&
                   static_cast< index_t >( adjacent ) >= nb_tetrahedra ) )
            {
                throw KernovaException( "[TetgenMesher::assign_tetrahedra_"
                                        "adjacencies] Wrong adjacent value" );
            }
        }
        const auto region = [&output]( index_t t )
        { return output.attributes.empty() ? 0. : output.attributes[t]; };

        // Regions touching the mesh boundary; the others are enclosed.
        absl::InlinedVector< double, 4 > boundary_regions;
        // One tetrahedron with a face on the boundary is enough to keep its whole region. If
        // region 1 reaches the boundary and surrounds region 2, which does not, only 1 is recorded
        // and the tetrahedra of 2 are dropped.
        for ( index_t t = 0; t < nb_tetrahedra; t++ )
        {
            const auto on_boundary =
              std::find( output.neighbours.begin() + 4 * t,
                         output.neighbours.begin() + 4 * t + 4,
                         -1 ) != output.neighbours.begin() + 4 * t + 4;
            if ( on_boundary &&
                 std::find( boundary_regions.begin(), boundary_regions.end(),
                            region( t ) ) == boundary_regions.end() )
            {
                boundary_regions.push_back( region( t ) );
            }
        }
        // NO_ID marks what is dropped. Keeping tetrahedra 0 and 2 out of three gives {0, NO_ID,
        // 1}.
        std::vector< index_t > new_tetrahedron( nb_tetrahedra, NO_ID );
        std::vector< index_t > new_vertex( nb_points, NO_ID );
        index_t nb_kept{ 0 };
        for ( index_t t = 0; t < nb_tetrahedra; t++ )
        {
            if ( std::find( boundary_regions.begin(), boundary_regions.end(),
                            region( t ) ) == boundary_regions.end() )
            {
                continue;
            }
            new_tetrahedron[t] = nb_kept++;
            for ( local_index_t v = 0; v < 4; v++ )
            {
                // The 0 only means "used by a kept tetrahedron"; the next loop replaces it with
                // the final index.
                new_vertex[output.tetrahedra[4 * t + v]] = 0;
            }
        }
        std::vector< index_t > old_vertex;
        // Numbers the used points in their original order. If points 0, 2 and 4 of five are used,
        // `new_vertex` is {0, NO_ID, 1, NO_ID, 2} and `old_vertex` is {0, 2, 4}.
        for ( index_t p = 0; p < nb_points; p++ )
        {
            if ( new_vertex[p] != NO_ID )
            {
                new_vertex[p] = static_cast< index_t >( old_vertex.size() );
                old_vertex.push_back( p );
            }
        }

        // Which input point carried each marker, to trust a marker only on
        // the point that carried it.
        absl::flat_hash_map< int, index_t > input_of_marker;
        input_of_marker.reserve( output.input_markers.size() );
        for ( index_t i = 0; i < output.input_markers.size(); i++ )
        {
            // try_emplace keeps the first entry, so when several input points share a marker, only
            // the position of the first one is accepted for it.
            input_of_marker.try_emplace( output.input_markers[i], i );
        }
        const auto nb_extra = static_cast< index_t >( std::count_if(
          output.input_markers.begin(), output.input_markers.end(),
          []( int marker ) { return marker < 0; } ) );
        TetgenMesherResult result;
        auto& [extra_mapping, unique_vertices] = result;
        unique_vertices.assign( old_vertex.size(), NO_ID );
        for ( index_t v = 0; v < old_vertex.size(); v++ )
        {
            const auto p = old_vertex[v];
            // Without a marker list each point counts as unmarked and the result maps nothing.
            const auto marker = output.markers.empty() ? 0 : output.markers[p];
            if ( marker == 0 )
            {
                continue;
            }
            const auto input = input_of_marker.find( marker );
            // The coordinates have to be equal without tolerance, which relies on the frame change
            // being undone exactly. A point that has a marker but lies elsewhere is treated as an
            // added one.
            if ( input == input_of_marker.end() ||
                 point_coordinates( output.input_points, input->second ) !=
                   point_coordinates( output.points, p ) )
            {
                continue;
            }
            if ( marker > 0 )
            {
                // Undoes the shift made in set_input_point: marker 1 is vertex 0. Vertices without
                // a match keep NO_ID.
                unique_vertices[v] = static_cast< index_t >( marker - 1 );
            }
            else
            {
                // Undoes the complement made in create_input_vertices: -1 gives extra point 0 and
                // -3 gives 2.
                const auto extra = static_cast< index_t >( ~marker );
                if ( extra < nb_extra )
                {
                    // `v` counts from the first vertex created here and does not include
                    // `first_vertex`; `unique_vertices` is indexed the same way.
                    extra_mapping.map( extra, v );
                }
            }
        }

        // All vertices are created in one call before the parallel loop, where each iteration then
        // sets only its own point.
        const auto first_vertex =
          builder.create_vertices( static_cast< index_t >( old_vertex.size() ) );
        async::parallel_for(
          0, static_cast< index_t >( old_vertex.size() ),
          [&]( index_t v )
          {
              const auto p = old_vertex[v];
              builder.set_point(
                first_vertex + v,
                Point< 3 >{ { output.points[3 * p], output.points[3 * p + 1],
                              output.points[3 * p + 2] } } );
          } );
        // The reverse of `new_tetrahedron`, from new index to old, so that the adjacency loop can
        // run over kept tetrahedra only.
        std::vector< index_t > kept;
        kept.reserve( nb_kept );
        for ( index_t t = 0; t < nb_tetrahedra; t++ )
        {
            if ( new_tetrahedron[t] == NO_ID )
            {
                continue;
            }
            kept.push_back( t );
            std::array< index_t, 4 > vertices{};
            for ( local_index_t v = 0; v < 4; v++ )
            {
                vertices[v] =
                  first_vertex + new_vertex[output.tetrahedra[4 * t + v]];
            }
            // Created one after the other in the order of `new_tetrahedron`. The adjacency loop
            // uses those numbers as polyhedron indices without an offset, so the builder must not
            // hold any polyhedron beforehand.
            builder.create_tetrahedron( vertices );
        }
        // Runs after all tetrahedra exist, since an adjacent one may have a higher index. Each
        // iteration sets the facets of its own tetrahedron; the other side is set when its turn
        // comes.
        async::parallel_for(
          0, nb_kept,
          [&]( index_t k )
          {
              const auto t = kept[k];
              // `f` is both the position in the neighbour list and the local facet, so the vertex
              // order of the library has to be kept when the tetrahedron is created.
              for ( local_index_t f = 0; f < 4; f++ )
              {
                  const auto adjacent = output.neighbours[4 * t + f];
                  // A face towards a dropped region is left without adjacent, like one on the
                  // outer boundary. The sign is tested first so that -1 is never used as an index.
                  if ( adjacent < 0 ||
                       new_tetrahedron[static_cast< index_t >( adjacent )] ==
                         NO_ID )
                  {
                      continue;
                  }
                  builder.set_polyhedron_adjacent(
                    { new_tetrahedron[t], f },
                    new_tetrahedron[static_cast< index_t >( adjacent )] );
              }
          } );
        return result;
    }
} // namespace quarn::internal

/*
 * Remeshes the lines of a model in two stages. First, one task per line computes points along the
 * background line and writes them with their edges into the output line. Then a single
 * continuation goes through the results line by line, inserts the points into the background
 * lines, and gives each output vertex a unique vertex that is also stored in an attribute of the
 * background line. The background is cleaned after the last insertion. When a list of lines is
 * given, the others are not remeshed, but their attribute is filled from unique vertices the
 * output already has.
 */
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <cmath>
#include <common/modifier/brep_geometric_modifier.h>
#include <common/modifier/section_geometric_modifier.h>
#include <kernova/async/task.h>
#include <kernova/basic/attribute.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/geometry/vector.h>
#include <kernova/mesh/builder/edged_curve_builder.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/mesh/core/surface_mesh.h>
#include <kernova/model/brep.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/components/line.h>
#include <kernova/model/components/surface.h>
#include <kernova/model/section.h>
#include <kernova/model/section_builder.h>
#include <simplex/core/remeshing_data.h>
#include <simplex/line/detail/insert_line_points.h>
#include <simplex/line/detail/narrow_corner.h>
#include <simplex/line/local_line_remesher.h>
#include <simplex/line/remesh_lines.h>
#include <vector>

namespace
{
    // Holds, for each vertex of a background line, the output unique vertex it corresponds to, or
    // NO_ID where none was set. It is found or created by name, so the insertion and the pass over
    // unlisted lines reach the same values whichever comes first.
    template< quarn::index_t dimension >
    std::shared_ptr< quarn::VariableAttribute< quarn::index_t > >
      remeshed_line_attribute( const quarn::Line< dimension >& line )
    {
        return line.get_mesh()
          .vertex_attribute_manager()
          .template find_or_create_attribute< quarn::VariableAttribute,
            quarn::index_t >( quarn::REMESHED_LINE_ATTRIBUTE, quarn::NO_ID );
    }

    template< quarn::index_t dimension >
    quarn::ComponentID line_component( const quarn::uuid& id )
    {
        return { quarn::Line< dimension >::component_type_static(), id };
    }

    /// Distance off the plane of a border bend within which the polygons
    /// around it make a flat surface there.
    constexpr double REMESH_LINES_FLAT_DISTANCE{ 1e-6 };

    [[noreturn]] void throw_undefined( const quarn::uuid& line )
    {
        throw quarn::KernovaException(
          "[line_extremities] Undefined extremities for Line ",
          line.string() );
    }

    /// The output unique vertex of the first corner on the background
    /// unique vertex, or a new one.
    template< typename Model >
    quarn::index_t output_unique_vertex( quarn::RemeshingData< Model >& data,
                                         quarn::index_t background_vertex )
    {
        constexpr auto dimension = Model::dim;
        const auto& background = data.background();
        const auto corner_type =
          quarn::Corner< dimension >::component_type_static();
        // A vertex without unique vertex cannot be looked up and goes straight to the creation
        // below, as does one that stands on no corner.
        if ( background_vertex != quarn::NO_ID )
        {
            const auto corners = background.component_mesh_vertices(
              background_vertex, corner_type );
            if ( !corners.empty() )
            {
                const auto& output_corner =
                  data.output_id( corners.front().component_id );
                // Reads the number that vertex 0 of the output corner already has, so the output
                // corners must be bound before lines are inserted. Lines that meet at a corner
                // share one number this way.
                return data.output().unique_vertex(
                  { quarn::ComponentID{ corner_type, output_corner }, 0 } );
            }
        }
        return data.output_builder().create_unique_vertex();
    }

    /// Whether every polygon around the unique vertex in the surfaces the
    /// line bounds lies within 1e-6 of the plane through `point` of the
    /// given normal, and such a polygon exists.
    bool remesh_lines_is_flat_around( const quarn::BRep& model,
                                      const quarn::Line< 3 >& line,
                                      quarn::index_t unique_vertex,
                                      const quarn::Point< 3 >& point,
                                      const quarn::Vector< 3 >& normal )
    {
        // Stays false when no polygon is met, so a vertex with no surface around it does not count
        // as flat.
        bool found{ false };
        for ( const auto& copy : model.component_mesh_vertices( unique_vertex ) )
        {
            // Copies in other component types, and in surfaces that this line does not bound,
            // count neither for nor against flatness.
            if ( copy.component_id.type() !=
                   quarn::Surface< 3 >::component_type_static() ||
                 !model.is_boundary( line.id(), copy.component_id.id() ) )
            {
                continue;
            }
            const auto& mesh = model.surface( copy.component_id.id() ).get_mesh();
            for ( const auto& around : mesh.polygons_around_vertex( copy.vertex ) )
            {
                found = true;
                for ( const auto vertex : mesh.polygon_vertices( around.polygon_id ) )
                {
                    // With a normal of length 1 the dot product is the signed distance to the
                    // plane, so callers must pass a normalized vector. A polygon vertex 0.001 off
                    // the plane exceeds 1e-6 and settles the answer at once.
                    if ( std::fabs( quarn::Vector< 3 >{ point, mesh.point( vertex ) }.dot(
                           normal ) ) > REMESH_LINES_FLAT_DISTANCE )
                    {
                        return false;
                    }
                }
            }
        }
        return found;
    }

    /// The vertices of a line ending surfaces on one side (bounding an odd
    /// number of them, or none) where it bends within a flat surface: the
    /// bend bounds the surface's area there, which a chord cutting it
    /// would change.
    std::vector< bool > remesh_lines_flat_border_bends( const quarn::BRep& model,
                                           const quarn::Line< 3 >& line )
    {
        const auto nb_incidences = model.nb_incidences( line.id() );
        const auto& mesh = line.get_mesh();
        std::vector< bool > bends;
        // Two surfaces, or any other even number above zero, give an empty vector and not a list
        // of false values; 0, 1 or 3 give one flag per line vertex.
        if ( nb_incidences % 2 == 0 && nb_incidences != 0 )
        {
            return bends;
        }
        bends.assign( mesh.nb_vertices(), false );
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto& around = mesh.edges_around_vertex( v );
            // A bend needs exactly two edges; the free end of an open line has one and keeps its
            // false flag.
            if ( around.size() != 2 )
            {
                continue;
            }
            const auto& point = mesh.point( v );
            // The local vertices of an edge are 0 and 1, so 1 - vertex_id names the opposite end:
            // 0 gives 1, and 1 gives 0.
            const auto& before = mesh.point( mesh.edge_vertex(
              { around[0].edge_id, static_cast< quarn::local_index_t >( 1 - around[0].vertex_id ) } ) );
            const auto& after = mesh.point( mesh.edge_vertex(
              { around[1].edge_id, static_cast< quarn::local_index_t >( 1 - around[1].vertex_id ) } ) );
            // The cross product is normal to the plane of the two edges, and its length shrinks to
            // 0 as they line up: (1,0,0) with (0,1,0) gives length 1, (-1,0,0) with (1,0,0) gives
            // 0. The negated comparison that follows also skips a length that is not a number.
            const auto normal = quarn::Vector< 3 >{ point, before }.cross(
              quarn::Vector< 3 >{ point, after } );
            // A bend below rounding has no plane.
            if ( !( normal.length() > quarn::DIVISION_EPSILON ) )
            {
                continue;
            }
            // The normal is scaled to length 1 here because the flatness test reads its dot
            // products as distances.
            bends[v] = remesh_lines_is_flat_around( model, line,
              model.unique_vertex( { line.component_id(), v } ), point,
              normal.normalize() );
        }
        return bends;
    }

    /// Steps 1 to 4 of the remeshing of the listed lines: placement tasks,
    /// then the insertion and the cleaning in one continuation.
    template< typename Model >
    void remesh_listed_lines( quarn::RemeshingData< Model >& data,
                              absl::Span< const quarn::uuid > listed )
    {
        constexpr auto dimension = Model::dim;
        // Drops repeated ids and keeps the first place of each: A, B, A becomes A, B. Two tasks
        // for one line would otherwise write into the same output mesh at the same time. The kept
        // order is also the order of insertion.
        absl::flat_hash_set< quarn::uuid > seen;
        std::vector< quarn::uuid > lines;
        lines.reserve( listed.size() );
        for ( const auto& id : listed )
        {
            if ( seen.insert( id ).second )
            {
                lines.push_back( id );
            }
        }
        quarn::ProgressLogger progress{ "Remeshing Lines",
          static_cast< quarn::index_t >( lines.size() ) };
        using Output = quarn::internal::LineRemesherOutput< dimension >;
        std::vector< quarn::async::Task< Output > > tasks;
        tasks.reserve( lines.size() );
        quarn::async::Task< void > insertion;
        quarn::async::run_group(
          [&]( quarn::async::TaskGroup& group )
          {
              for ( const auto& id : lines )
              {
                  tasks.push_back( group.spawn(
                    [&data, &progress, id]
                    {
                        auto output =
                          quarn::internal::remesh_line_step( data, id );
                        progress.increment();
                        return output;
                    } ) );
              }
              // Waits for every placement, since the placement tasks read the background that the
              // insertion changes. Taking the results in list order, and not as they finish, keeps
              // the numbers of new unique vertices independent of scheduling.
              insertion = group.then( group.when_all( tasks ),
                [&data, &tasks]( const quarn::async::Task< void >& )
                {
                    for ( const auto& task : tasks )
                    {
                        (void) quarn::internal::insert_line_step(
                          data, task.get() );
                    }
                    // Done once, after the loop, because the results still to be inserted were
                    // computed on the background as it was before any insertion or cleaning.
                    data.background_modifier().clean_elements();
                } );
          } );
        insertion.get();
    }
} // namespace

namespace quarn::internal
{
    // Finds the two ends of a line, each given as an edge and the local vertex on it. Without
    // corners it looks for vertices with a single edge; with corners it goes from the corner's
    // unique vertex to the line vertices that stand on it. On a closed line both results may name
    // the same vertex, seen from its two edges, so callers must compare vertices before treating
    // the ends as distinct.
    template< typename Model >
    std::array< EdgeVertex, 2 > line_extremities(
      const Model& model, const Line< Model::dim >& line )
    {
        const auto& mesh = line.get_mesh();
        if ( mesh.nb_edges() == 0 )
        {
            throw_undefined( line.id() );
        }
        absl::InlinedVector< const Corner< Model::dim >*, 2 > corners;
        for ( const auto& corner : model.boundaries( line ) )
        {
            corners.push_back( &corner );
        }
        if ( corners.size() > 2 )
        {
            throw_undefined( line.id() );
        }
        std::array< EdgeVertex, 2 > ends;
        if ( corners.empty() )
        {
            index_t nb_found{ 0 };
            for ( index_t v = 0; v < mesh.nb_vertices() && nb_found < 2; v++ )
            {
                const auto& around = mesh.edges_around_vertex( v );
                if ( around.size() == 1 )
                {
                    ends[nb_found++] = around.front();
                }
            }
            if ( nb_found == 1 )
            {
                throw KernovaException(
                  "[line_extremities] Only one extremity found" );
            }
            if ( nb_found == 2 )
            {
                return ends;
            }
            // No vertex has a single edge, so the line closes on itself and vertex 0 serves as
            // both ends. With edges 0 and 4 around it, the start is taken on edge 0 and the end on
            // edge 4.
            const auto& around = mesh.edges_around_vertex( 0 );
            if ( around.empty() )
            {
                throw_undefined( line.id() );
            }
            return { around.front(), around.back() };
        }
        // Counts the corners that gave one free end each. A corner on which the line closes
        // returns from inside the loop instead, since it yields both ends at once.
        index_t c{ 0 };
        for ( const auto* corner : corners )
        {
            const auto unique_vertex =
              model.unique_vertex( { corner->component_id(), 0 } );
            // The list is empty for a corner without unique vertex, which then matches neither
            // size below and reaches the throw at the end of the loop.
            const auto vertices =
              unique_vertex == NO_ID
                ? std::vector< index_t >{}
                : model.component_mesh_vertices( unique_vertex, line.id() );
            if ( vertices.size() == 1 )
            {
                const auto& around = mesh.edges_around_vertex( vertices[0] );
                if ( around.size() == 1 )
                {
                    ends[c++] = around.front();
                    continue;
                }
                // One line vertex with two edges on the corner: the line closes there, and the
                // ends are that same vertex reached from either side.
                if ( around.size() == 2 )
                {
                    return { around[0], around[1] };
                }
                throw KernovaException( "[line_extremities] Only one or two "
                                        "edges should be on the corner" );
            }
            // The line also closes on this corner, but with two separate vertices on it, each of
            // which must be the end of a single edge.
            if ( vertices.size() == 2 )
            {
                const auto& first = mesh.edges_around_vertex( vertices[0] );
                const auto& second = mesh.edges_around_vertex( vertices[1] );
                if ( first.size() != 1 || second.size() != 1 )
                {
                    throw KernovaException( "[line_extremities] Only one edge "
                                            "should be on the corner" );
                }
                return { first.front(), second.front() };
            }
            throw KernovaException(
              "[line_extremities] Only one vertex should be on the corner" );
        }
        if ( c != 2 )
        {
            // An open line with one corner standing once.
            throw_undefined( line.id() );
        }
        return ends;
    }

    // Creates the end points in the output line, lets the overload with constraints fill in what
    // lies between, then adds the ends to the result. They are added here because the insertion
    // gives unique vertices to the points listed in the result, and the ends need theirs too.
    template< typename Model >
    LineRemesherOutput< Model::dim > remesh_line_step(
      RemeshingData< Model >& data, const uuid& line_id )
    {
        const auto& background = data.background();
        const auto& line = background.line( line_id );
        const auto& mesh = line.get_mesh();
        const auto& output_line = data.output_id( line.component_id() );
        const auto [start, end] = line_extremities( background, line );
        const auto start_vertex = mesh.edge_vertex( start );
        const auto end_vertex = mesh.edge_vertex( end );
        // A line whose two ends are copies of one corner is a loop too: two
        // edges would run both ways between the same two points.
        const auto start_unique =
          background.unique_vertex( { line.component_id(), start_vertex } );
        // NO_ID is ruled out first: two ends without unique vertex would compare equal, and an
        // open line would pass for a loop.
        const auto is_loop =
          background.is_closed( line ) ||
          ( start_unique != NO_ID &&
            start_unique == background.unique_vertex(
                              { line.component_id(), end_vertex } ) );
        // A loop asks for one vertex more, since its start and end stand at the same place.
        const index_t min_nb_vertices = is_loop ? 4 : 3;
        const auto& start_point = mesh.point( start_vertex );
        const auto& end_point = mesh.point( end_vertex );
        index_t output_start{ NO_ID };
        index_t output_end{ NO_ID };
        {
            // The inner scope ends this builder before the overload creates its own on the same
            // mesh.
            auto builder = data.output_builder().line_mesh_builder( output_line );
            output_start = builder->create_point( start_point );
            // When both ends are one background vertex they share one output vertex, so the last
            // edge closes the line onto its start. Two copies on one corner still get two output
            // vertices.
            output_end = end_vertex == start_vertex
                           ? output_start
                           : builder->create_point( end_point );
        }
        auto output = remesh_line_step( data, line_id,
          { start, output_start }, { end, output_end }, min_nb_vertices );
        // A shared end vertex is listed once, because it has a single output vertex to bind.
        output.add_point( mesh, start.edge_id, start_point, output_start );
        if ( end_vertex != start_vertex )
        {
            output.add_point( mesh, end.edge_id, end_point, output_end );
        }
        return output;
    }

    // Both output vertices in the constraints must already exist in the output line; this function
    // only connects them. The background is read and not changed, which lets tasks for different
    // lines run side by side.
    template< typename Model >
    LineRemesherOutput< Model::dim > remesh_line_step(
      RemeshingData< Model >& data,
      const uuid& line_id,
      const LineConstraint& start,
      const LineConstraint& end,
      index_t min_nb_vertices )
    {
        constexpr auto dimension = Model::dim;
        const auto& line = data.background().line( line_id );
        const auto& output_line = data.output_id( line.component_id() );
        auto builder = data.output_builder().line_mesh_builder( output_line );
        // Read after the end points were placed, so it is the index the first new point will get.
        // In an empty output line, an open line has its ends at 0 and 1, and new points start at
        // 2.
        const auto first_output_vertex =
          data.output().line( output_line ).get_mesh().nb_vertices();
        LocalLineRemesher< dimension > remesher{ data.metric(),
          line.get_mesh(), start.input_vertex, end.input_vertex,
          min_nb_vertices, first_output_vertex, line_id, output_line };
        // The flat bend test needs the surfaces of a BRep, so the call is compiled for dimension 3
        // alone.
        if constexpr ( dimension == 3 )
        {
            remesher.keep_bends_at( remesh_lines_flat_border_bends( data.background(), line ) );
        }
        remesher.set_extremity_factors(
          detail::narrow_corner_factor( data.background(), line,
            start.input_vertex, data.metric() ),
          detail::narrow_corner_factor( data.background(), line,
            end.input_vertex, data.metric() ) );
        auto [points, output] = remesher.compute_line_points();
        auto previous = start.output_vertex;
        // Entry 0 is skipped because start.output_vertex takes its place. Three points create two
        // vertices and three edges, the last one to the end vertex; a single point creates no
        // vertex and one edge from start to end.
        for ( std::size_t p = 1; p < points.size(); p++ )
        {
            const auto vertex = builder->create_point( points[p] );
            builder->create_edge( previous, vertex );
            previous = vertex;
        }
        builder->create_edge( previous, end.output_vertex );
        // A structured binding is not moved implicitly on return, so without std::move the result
        // would be copied.
        return std::move( output );
    }

    // Edits the background and creates unique vertices through builders shared by all lines, so it
    // is called for one line at a time. The returned map leads from each inserted output vertex to
    // its vertex on the background line.
    template< typename Model >
    absl::flat_hash_map< index_t, index_t > insert_line_step(
      RemeshingData< Model >& data,
      const LineRemesherOutput< Model::dim >& output )
    {
        constexpr auto dimension = Model::dim;
        const auto& background = data.background();
        const auto& line = background.line( output.line_id );
        const auto attribute = remeshed_line_attribute( line );
        const auto output_line = line_component< dimension >( output.output_line_id );
        const auto output_mesh =
          data.output_builder().line_mesh_builder( output.output_line_id );
        absl::flat_hash_map< index_t, index_t > output_to_background;
        // The callback receives the output vertex, the background vertex now matching it, and
        // whether an edge was split to make that vertex.
        detail::insert_line_points( data.background_modifier(), line,
          output.edge_points,
          [&]( index_t output_vertex, index_t vertex, bool split )
          {
              if ( !split )
              {
                  // The placed point lies within 1e-6 of the vertex; the
                  // copies that later stages make of the vertex stand at
                  // its point, so the output vertex goes there too.
                  output_mesh->set_point(
                    output_vertex, line.get_mesh().point( vertex ) );
              }
              // A vertex made by a split is new and stands on no corner, so it gets a new number.
              // An existing one may stand on a corner, whose output number it must take.
              const auto unique_vertex =
                split ? data.output_builder().create_unique_vertex()
                      : output_unique_vertex( data,
                        background.unique_vertex(
                          { line.component_id(), vertex } ) );
              data.output_builder().set_unique_vertex(
                { output_line, output_vertex }, unique_vertex );
              // Stores on the background side the number just given to the output vertex, which
              // keeps the two meshes matched.
              attribute->set_value( vertex, unique_vertex );
              output_to_background[output_vertex] = vertex;
          } );
        return output_to_background;
    }

    template< typename Model >
    void remesh_lines_impl( RemeshingData< Model >& data )
    {
        // The ids are copied first, so the background is not edited while its range of lines is
        // being walked.
        absl::InlinedVector< uuid, 16 > lines;
        for ( const auto& line : data.background().lines() )
        {
            lines.push_back( line.id() );
        }
        remesh_listed_lines( data, lines );
    }

    // Remeshes the listed lines, then matches the others by number: an output unique vertex of an
    // unlisted line is looked up under the same number in the background. This relies on both
    // models using the same numbers for the vertices of those lines.
    template< typename Model >
    void remesh_lines_impl( RemeshingData< Model >& data,
                            absl::Span< const uuid > lines )
    {
        constexpr auto dimension = Model::dim;
        remesh_listed_lines( data, lines );
        const absl::flat_hash_set< uuid > listed{ lines.begin(), lines.end() };
        const auto& background = data.background();
        const auto& output = data.output();
        for ( const auto& line : background.lines() )
        {
            // The insertion has already filled the attribute of the listed lines.
            if ( listed.contains( line.id() ) )
            {
                continue;
            }
            const auto attribute = remeshed_line_attribute( line );
            const auto output_line = line_component< dimension >(
              data.output_id( line.component_id() ) );
            const auto nb_vertices =
              output.line( output_line.id() ).get_mesh().nb_vertices();
            for ( index_t v = 0; v < nb_vertices; v++ )
            {
                const auto unique_vertex =
                  output.unique_vertex( { output_line, v } );
                // A number at or beyond the background's count cannot be looked up there: with 10
                // unique vertices in the background, 12 is skipped and 4 goes on.
                if ( unique_vertex >= background.nb_unique_vertices() )
                {
                    continue;
                }
                // A closed line can have two vertices on one unique vertex, and both get the
                // value.
                for ( const auto vertex : background.component_mesh_vertices(
                        unique_vertex, line.id() ) )
                {
                    attribute->set_value( vertex, unique_vertex );
                }
            }
        }
    }

    // The templates are defined in this source file, so other sources can link only to the
    // instances named here. Another model type, or a changed signature, needs its own lines in
    // this list.
    template std::array< EdgeVertex, 2 > line_extremities(
      const BRep&, const Line< 3 >& );
    template std::array< EdgeVertex, 2 > line_extremities(
      const Section&, const Line< 2 >& );
    template void remesh_lines_impl( RemeshingData< BRep >& );
    template void remesh_lines_impl( RemeshingData< Section >& );
    template void remesh_lines_impl(
      RemeshingData< BRep >&, absl::Span< const uuid > );
    template void remesh_lines_impl(
      RemeshingData< Section >&, absl::Span< const uuid > );
    template LineRemesherOutput< 3 > remesh_line_step(
      RemeshingData< BRep >&, const uuid& );
    template LineRemesherOutput< 2 > remesh_line_step(
      RemeshingData< Section >&, const uuid& );
    template LineRemesherOutput< 3 > remesh_line_step( RemeshingData< BRep >&,
      const uuid&, const LineConstraint&, const LineConstraint&, index_t );
    template LineRemesherOutput< 2 > remesh_line_step(
      RemeshingData< Section >&, const uuid&, const LineConstraint&,
      const LineConstraint&, index_t );
    template absl::flat_hash_map< index_t, index_t > insert_line_step(
      RemeshingData< BRep >&, const LineRemesherOutput< 3 >& );
    template absl::flat_hash_map< index_t, index_t > insert_line_step(
      RemeshingData< Section >&, const LineRemesherOutput< 2 >& );
} // namespace quarn::internal

namespace quarn
{
    void remesh_lines( RemeshingData< BRep >& data )
    {
        internal::remesh_lines_impl( data );
    }

    // Lines left out of the list keep their output mesh as it is; for them only the attribute on
    // the background line is written.
    void remesh_lines( RemeshingData< BRep >& data,
                       absl::Span< const uuid > lines )
    {
        internal::remesh_lines_impl( data, lines );
    }
} // namespace quarn

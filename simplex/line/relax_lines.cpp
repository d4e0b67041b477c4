/*
 * Checks a list of lines in full, then relaxes them one at a time, so that a refused line leaves
 * the whole model unedited. The overload without a list gathers the identifiers and forwards to
 * the one with a list, so both take the same checks. Each line gets a relaxer of its own, and
 * these share the caller's modifier.
 */
#include <cmath>
#include <kernova/basic/exception.h>
#include <kernova/basic/progress_logger.h>
#include <kernova/mesh/core/edged_curve.h>
#include <kernova/model/brep.h>
#include <simplex/line/line_relaxer.h>
#include <simplex/line/relax_lines.h>
#include <vector>

namespace
{
    /// Refuses, before any edit, what the relaxation cannot edit.
    void check_relaxable_line( const quarn::BRep& model,
                               const quarn::Line< 3 >& line )
    {
        const auto& mesh = line.get_mesh();
        for ( quarn::index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto& point = mesh.point( v );
            for ( quarn::local_index_t c = 0; c < 3; c++ )
            {
                if ( !std::isfinite( point.value( c ) ) )
                {
                    throw quarn::KernovaException( "[relax_lines] Line ",
                      line.id().string(), " vertex ", v,
                      " has a non-finite coordinate" );
                }
            }
            // A vertex without edges passes even when it lacks a unique vertex; its coordinates
            // have been checked all the same.
            if ( !mesh.is_vertex_isolated( v )
                 && model.unique_vertex( { line.component_id(), v } )
                      == quarn::NO_ID )
            {
                throw quarn::KernovaException( "[relax_lines] Line ",
                  line.id().string(), " vertex ", v,
                  " has no unique vertex" );
            }
        }
    }
} // namespace

namespace quarn
{
    void relax_lines( const BRep& model,
                      BRepGeometricModifier& modifier,
                      const Metric< 3 >& metric )
    {
        std::vector< uuid > lines;
        lines.reserve( model.nb_lines() );
        for ( const auto& line : model.lines() )
        {
            lines.push_back( line.id() );
        }
        relax_lines( model, modifier, metric, lines );
    }

    void relax_lines( const BRep& model,
                      BRepGeometricModifier& modifier,
                      const Metric< 3 >& metric,
                      absl::Span< const uuid > lines )
    {
        // Keep this loop apart from the next: merged, a bad third line would be found after two
        // lines had been edited.
        for ( const auto& id : lines )
        {
            check_relaxable_line( model, model.line( id ) );
        }
        ProgressLogger progress{ "Relaxing Lines",
                                 static_cast< index_t >( lines.size() ) };
        for ( const auto& id : lines )
        {
            // Built inside the loop, so it is destroyed before the next line starts, and also when
            // relax() throws. An identifier listed twice is relaxed twice.
            internal::LineRelaxer relaxer{ model, modifier, metric,
                                           model.line( id ) };
            relaxer.relax();
            progress.increment();
        }
    }
} // namespace quarn

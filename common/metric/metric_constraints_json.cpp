/*
 * Writes metric constraints to a JSON document and reads them back, for a BRep or a Section.
 * Export gathers the default metric, the gradation and the maps from id to metric into one object
 * in memory, then writes it out. Import works in two stages: values are read and checked into
 * local variables, then a single merge hands them to the constraints. Both directions start with
 * the same test on the file name and share the same component keys.
 */
#include <array>
#include <common/metric/detail/metric_constraints_impl.h>
#include <fstream>
#include <iomanip>
#include <kernova/basic/exception.h>
#include <kernova/io/input_file.h>
#include <kernova/model/brep.h>
#include <kernova/model/section.h>
#include <nlohmann/json.hpp>
#include <string>

namespace
{
    /// Document keys of the component maps, in map order.
    const std::array< std::string, quarn::internal::NB_METRIC_COMPONENTS >
      COMPONENT_KEYS{ "corners", "lines", "surfaces", "blocks" };

    void check_filename( std::string_view filename )
    {
        // The extension is what follows the last dot, compared with case: "a.b.json" passes and
        // "a.JSON" does not. A name without a dot is compared whole.
        const auto dot = filename.rfind( '.' );
        const auto extension =
          dot == std::string_view::npos ? filename : filename.substr( dot + 1 );
        if ( extension != "json" )
        {
            throw quarn::KernovaException(
              "[MetricConstraints] Only json file supported" );
        }
    }
} // namespace

namespace quarn::internal
{
    template< typename Model >
    void JsonMetricConstraintsImpl< Model >::export_constraints(
      std::string_view filename ) const
    {
        check_filename( filename );
        nlohmann::json document;
        document["version"] = 1;
        document["default"] = this->default_metric();
        document["gradation"] = this->gradation();
        for ( local_index_t kind = 0; kind < NB_METRIC_COMPONENTS; kind++ )
        {
            // kind is both the enumerator and the index into COMPONENT_KEYS, so the two orders
            // must agree, or ids would land under the key of another kind.
            const auto& values =
              this->component_metrics( static_cast< MetricComponent >( kind ) );
            if ( values.empty() )
            {
                continue;
            }
            auto& entries = document[COMPONENT_KEYS[kind]];
            entries = nlohmann::json::array();
            for ( const auto& [id, metric] : values )
            {
                // A braced list made of pairs that start with a string becomes a JSON object, so
                // this appends one object with two keys, not nested arrays.
                entries.push_back(
                  { { "id", id.string() }, { "metric", metric } } );
            }
        }
        // Opening empties an existing file. The document is complete by now, so an exception while
        // building it leaves the old file as it was.
        std::ofstream file{ std::string{ filename } };
        if ( !file.is_open() )
        {
            throw KernovaException( "[MetricConstraints] Cannot open file ",
                                    filename,
                                    " for writing" );
        }
        file << std::setw( 4 ) << document << '\n';
        // Output is buffered, so a full disk may show up only at the flush or the close. The
        // failure state is sticky, so one test after both catches either.
        file.flush();
        file.close();
        if ( file.fail() )
        {
            throw KernovaException( "[MetricConstraints] Cannot write file ",
                                    filename );
        }
    }

    template< typename Model >
    void JsonMetricConstraintsImpl< Model >::import_constraints(
      std::string_view filename )
    {
        check_filename( filename );
        auto file = detail::open_input_file( "MetricConstraints", filename );
        const auto document = nlohmann::json::parse( file );
        if ( !document.is_object() )
        {
            return;
        }
        // Everything is read and checked before anything is applied.
        auto default_metric = this->default_metric();
        if ( const auto found = document.find( "default" );
             found != document.end() )
        {
            default_metric = found->template get< double >();
            // 0 is how the document writes an unset default.
            if ( default_metric != 0 )
            {
                detail::check_metric_value( default_metric );
            }
        }
        // Starting from the present value means that a document without the key keeps it, as for
        // the default above.
        auto gradation = this->gradation();
        if ( const auto found = document.find( "gradation" );
             found != document.end() )
        {
            gradation = found->template get< double >();
            detail::check_gradation( gradation );
        }
        std::array< ComponentMetrics, NB_METRIC_COMPONENTS > components;
        for ( local_index_t kind = 0; kind < NB_METRIC_COMPONENTS; kind++ )
        {
            const auto found = document.find( COMPONENT_KEYS[kind] );
            if ( found == document.end() )
            {
                continue;
            }
            if ( !found->is_array() )
            {
                throw KernovaException(
                  "[MetricConstraints] JSON value is not an array for ",
                  COMPONENT_KEYS[kind] );
            }
            for ( const auto& entry : *found )
            {
                // at raises when the key is missing and get when the type is wrong, so a malformed
                // entry ends the import before the merge.
                const uuid id{ entry.at( "id" ).template get< std::string >() };
                if ( !this->has_component(
                       static_cast< MetricComponent >( kind ), id ) )
                {
                    throw KernovaException( "[MetricConstraints] The id ",
                                            id.string(),
                                            " under ",
                                            COMPONENT_KEYS[kind],
                                            " names no component of that "
                                            "kind in the model" );
                }
                const auto metric =
                  entry.at( "metric" ).template get< double >();
                detail::check_metric_value( metric );
                // The first entry of an id wins: 0.5 followed by 0.7 for the same id keeps 0.5,
                // though the second value is still checked.
                components[kind].try_emplace( id, metric );
            }
        }
        this->merge( default_metric, gradation, components );
    }

    // The member definitions live in this source file, so another model type needs its own
    // instantiation here to link.
    template class JsonMetricConstraintsImpl< BRep >;
    template class JsonMetricConstraintsImpl< Section >;
} // namespace quarn::internal

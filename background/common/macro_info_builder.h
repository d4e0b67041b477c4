#pragma once

#include <absl/types/span.h>
#include <kernova/basic/common.h>
#include <kernova/basic/mapping.h>
#include <memory>

namespace quarn
{
    class uuid;
    namespace internal
    {
        template< index_t dimension >
        class MacroInfo;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// The writer of a MacroInfo: records or forgets component vertices
        /// on background vertices, and carries the records of replaced
        /// vertices over to the vertex that replaced them. Updates only add.
        ///
        /// The macro information must be set up before and outlive the
        /// builder; indices are not checked. Not thread-safe.
        template< index_t dimension >
        class MacroInfoBuilder
        {
        public:
            explicit MacroInfoBuilder( MacroInfo< dimension >& macro_info );
            MacroInfoBuilder( const MacroInfoBuilder& ) = delete;
            MacroInfoBuilder& operator=( const MacroInfoBuilder& ) = delete;
            ~MacroInfoBuilder();

            void add_macro_vertex_info( const uuid& component,
                                        index_t component_vertex,
                                        index_t vertex );

            void remove_macro_vertex_info( const uuid& component,
                                           index_t component_vertex,
                                           index_t vertex );

            /// Adds the component vertices and incident component edges of
            /// each old vertex (NO_ID skipped), in order, to the new vertex.
            void update_vertex( const MultiMapping< index_t >& mapping );

            void update_vertices(
              absl::Span< const MultiMapping< index_t > > mappings );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal
} // namespace quarn

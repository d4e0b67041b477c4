#pragma once

#include <background/common/modifiable_object.h>
#include <common/modifier/brep_geometric_modifier.h>
#include <memory>

namespace quarn
{
    namespace internal
    {
        class BackgroundBRep;
        class BackgroundBRepBuilder;
        class BackgroundSolid;
        class BackgroundSolidModifier;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    namespace internal
    {
        /// The model editor of a background model: its block editors are
        /// background solid editors, so block edits keep the macro
        /// information. The model and builder must outlive the editor.
        class BackgroundBRepModifier : public BRepGeometricModifier
        {
        public:
            BackgroundBRepModifier( const BackgroundBRep& model,
                                    BackgroundBRepBuilder& builder );
            BackgroundBRepModifier( BackgroundBRepModifier&& other ) noexcept;
            ~BackgroundBRepModifier() override;

            [[nodiscard]] const BackgroundBRep& background_brep() const;

            /// The editor of the block (its block_modifier).
            BackgroundSolidModifier& solid_modifier( const Block< 3 >& block );

            /// The block's background solid with its editor.
            ModifiableObject< BackgroundSolid > modifiable_solid(
              const Block< 3 >& block );

        private:
            class Impl;
            std::unique_ptr< Impl > impl_;
        };
    } // namespace internal

    template<>
    struct ModifiableObjectTraits< internal::BackgroundBRep >
    {
        using Modifier = internal::BackgroundBRepModifier;
    };
} // namespace quarn

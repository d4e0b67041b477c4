/*
 * Gives access to the background solids of a model's blocks together with their editors. Impl
 * keeps only a reference to the model, while the edits are left to the BRepGeometricModifier base,
 * built on the same model and builder. modifiable_solid pairs a block's solid with the editor that
 * solid_modifier gets by narrowing the result of block_modifier.
 */
#include <background/brep/background_brep.h>
#include <background/brep/background_brep_builder.h>
#include <background/brep/background_brep_modifier.h>
#include <background/solid/background_solid.h>
#include <background/solid/background_solid_modifier.h>
#include <typeinfo>

namespace quarn
{
    namespace internal
    {
        class BackgroundBRepModifier::Impl
        {
        public:
            explicit Impl( const BackgroundBRep& model ) : model_( model ) {}

            const BackgroundBRep& model() const { return model_; }

        private:
            const BackgroundBRep& model_;
        };

        BackgroundBRepModifier::BackgroundBRepModifier(
          const BackgroundBRep& model, BackgroundBRepBuilder& builder )
          : BRepGeometricModifier( model, builder )
          , impl_{ std::make_unique< Impl >( model ) }
        {
        }

        BackgroundBRepModifier::BackgroundBRepModifier(
          BackgroundBRepModifier&& ) noexcept = default;

        // Defined here, where Impl is complete, because the unique_ptr needs its full type to
        // delete it.
        BackgroundBRepModifier::~BackgroundBRepModifier() = default;

        const BackgroundBRep& BackgroundBRepModifier::background_brep() const
        {
            return impl_->model();
        }

        BackgroundSolidModifier& BackgroundBRepModifier::solid_modifier(
          const Block< 3 >& block )
        {
            auto& modifier = block_modifier( block );
            // The blocks' editors are background solid editors themselves:
            // the type test answers without the cast's search.
            if ( typeid( modifier ) == typeid( BackgroundSolidModifier ) )
            {
                // The dynamic type is exactly the target here, so the unchecked cast is valid.
                return static_cast< BackgroundSolidModifier& >( modifier );
            }
            // Serves editors of a class derived from the target; for an unrelated type, the
            // reference cast throws std::bad_cast.
            return dynamic_cast< BackgroundSolidModifier& >( modifier );
        }

        ModifiableObject< BackgroundSolid >
        BackgroundBRepModifier::modifiable_solid( const Block< 3 >& block )
        {
            return { impl_->model().background_solid( block ),
                     solid_modifier( block ) };
        }
    } // namespace internal
} // namespace quarn

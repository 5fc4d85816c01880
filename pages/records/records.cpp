// The record pages' library; its modules arrive with the pages.
namespace vh::records {}

// The reports' library; its modules arrive with the pages.
namespace vh::reports {}

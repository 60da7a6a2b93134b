// The fake account service is shared with the end-to-end tests.
export { AccountService, type AccountAnswer, type AccountRequest, type AccountRoute } from '../../../../tests/support/account_service';
